// The instruction-set level of the vector forms. Each stage's plain loops are
// its definition; the same loops for SSE2 (files named *_sse2.cpp, in every
// x86 build, the 32-bit Windows one included), for AVX2 (*_avx2.cpp, the
// only files compiled for AVX2) and for AVX-512 (*_avx512.cpp, the only files
// compiled for AVX-512 F, BW, VL, DQ and VNNI) give the same integers. The
// build decides which forms exist; the level that runs is chosen once, when
// the library is loaded, from what the processor offers, and every stage
// reads that one level. Each level includes the ones below it: a stage with
// no AVX-512 form runs its AVX2 form at the AVX-512 level, so stages compare
// with `>=`.
#pragma once

#include <atomic>

namespace vamor {

enum class SimdLevel : int { Plain = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// The highest level whose forms this build holds (the build system defines
// VAMOR_SSE2_FORMS, VAMOR_AVX2_FORMS and VAMOR_AVX512_FORMS when it compiles
// those files).
#if defined(VAMOR_AVX512_FORMS)
constexpr SimdLevel kBuiltSimdLevel = SimdLevel::Avx512;
#elif defined(VAMOR_AVX2_FORMS)
constexpr SimdLevel kBuiltSimdLevel = SimdLevel::Avx2;
#elif defined(VAMOR_SSE2_FORMS)
constexpr SimdLevel kBuiltSimdLevel = SimdLevel::Sse2;
#else
constexpr SimdLevel kBuiltSimdLevel = SimdLevel::Plain;
#endif
// Guards for `if constexpr` around calls of the vector forms, so that builds
// without those files never refer to them.
constexpr bool kSse2Forms = kBuiltSimdLevel >= SimdLevel::Sse2;
constexpr bool kAvx2Forms = kBuiltSimdLevel >= SimdLevel::Avx2;
constexpr bool kAvx512Forms = kBuiltSimdLevel >= SimdLevel::Avx512;

namespace simd_detail {
// The level in force, set when the library is loaded (cpu_features.cpp).
// Before that it is 0, the plain forms, which give the same results.
extern std::atomic<int> activeLevel;
}  // namespace simd_detail

// The level the stages run: the highest that is built and that the processor
// (and the system) supports, unless a test has set a lower one. One relaxed
// load, cheap enough for loops that ask per call.
inline SimdLevel ActiveSimdLevel() {
  return static_cast<SimdLevel>(simd_detail::activeLevel.load(std::memory_order_relaxed));
}

// Test hook, not part of the library's interface: makes the stages run
// `level`, or the highest available below it, and returns the level now in
// force. Calls already under way keep the forms they began with.
SimdLevel SetSimdLevelForTesting(SimdLevel level);

}  // namespace vamor
