// The one place that chooses the vector forms: what the processor offers,
// asked once when the library is loaded, capped by what the build holds.
#include <cstddef>

#include "core/simd.h"

// The C library's header declares its functions with C's _Bool, which GCC
// also takes in C++ and Clang does not: Clang builds ask the processor.
#if defined(VAMOR_AVX2_FORMS) && defined(__GLIBC__) && defined(__has_include) && !defined(__clang__)
#if __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#define VAMOR_GLIBC_CPU_FEATURES 1
#endif
#endif
#if defined(VAMOR_AVX2_FORMS) && defined(__GNUC__) && !defined(VAMOR_GLIBC_CPU_FEATURES)
#include <cpuid.h>
#endif

namespace vamor {
namespace {

#if defined(VAMOR_GLIBC_CPU_FEATURES)
// The C library has asked the processor and the system at start-up already
// (whether AVX2 and AVX-512 are there and their registers are saved across
// task switches); its answer costs no CPUID instruction, each of which traps
// to the hypervisor under virtualisation and costs microseconds.
SimdLevel VectorLevelUsable() {
#if defined(VAMOR_AVX512_FORMS)
  if (CPU_FEATURE_ACTIVE(AVX512F) && CPU_FEATURE_ACTIVE(AVX512BW) && CPU_FEATURE_ACTIVE(AVX512VL) &&
      CPU_FEATURE_ACTIVE(AVX512DQ) && CPU_FEATURE_ACTIVE(AVX512_VNNI)) {
    return SimdLevel::Avx512;
  }
#endif
  return CPU_FEATURE_ACTIVE(AVX2) ? SimdLevel::Avx2 : SimdLevel::Sse2;
}
#elif defined(VAMOR_AVX2_FORMS) && defined(__GNUC__)
// AVX2 is usable when the processor has it and the system saves the vector
// registers across task switches; AVX-512 when the processor has its F, BW,
// VL, DQ and VNNI parts and the system also saves the mask registers and the
// upper halves and upper sixteen of the 512-bit registers. Asked with three
// CPUID instructions, the fewest that tell: under a hypervisor each one traps
// and costs microseconds, and every program that loads the library pays for
// them at start-up.
SimdLevel VectorLevelUsable() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  if (a < 7) return SimdLevel::Sse2;
  __cpuid(1, a, b, c, d);
  constexpr unsigned kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((c & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return SimdLevel::Sse2;
  unsigned xcr0 = 0, xcr0High = 0;
  __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(xcr0High) : "c"(0));
  constexpr unsigned kSseAndAvxState = 0x6;
  if ((xcr0 & kSseAndAvxState) != kSseAndAvxState) return SimdLevel::Sse2;
  __cpuid_count(7, 0, a, b, c, d);
  constexpr unsigned kAvx2 = 1u << 5;
  if ((b & kAvx2) == 0) return SimdLevel::Sse2;
#if defined(VAMOR_AVX512_FORMS)
  // Opmask, upper 256 bits of ZMM0-15 and ZMM16-31, with the SSE and AVX state.
  constexpr unsigned kAvx512State = 0xE6;
  constexpr unsigned kF = 1u << 16, kDq = 1u << 17, kBw = 1u << 30, kVl = 1u << 31;
  constexpr unsigned kVnni = 1u << 11;
  if ((xcr0 & kAvx512State) == kAvx512State &&
      (b & (kF | kDq | kBw | kVl)) == (kF | kDq | kBw | kVl) && (c & kVnni) != 0) {
    return SimdLevel::Avx512;
  }
#endif
  return SimdLevel::Avx2;
}
#endif

SimdLevel HighestAvailable() {
#if defined(VAMOR_AVX2_FORMS) && defined(__GNUC__)
  return VectorLevelUsable();
#else
  return kSse2Forms ? SimdLevel::Sse2 : SimdLevel::Plain;
#endif
}

const SimdLevel kAvailable = HighestAvailable();

}  // namespace

namespace simd_detail {
std::atomic<int> activeLevel{static_cast<int>(kAvailable)};
}  // namespace simd_detail

SimdLevel SetSimdLevelForTesting(SimdLevel level) {
  const SimdLevel chosen = level < kAvailable ? level : kAvailable;
  simd_detail::activeLevel.store(static_cast<int>(chosen), std::memory_order_relaxed);
  return chosen;
}

}  // namespace vamor
