// The one place that chooses the vector forms: what the processor offers,
// asked once when the library is loaded, capped by what the build holds.
#include "core/simd.h"

namespace vamor {
namespace {

SimdLevel HighestAvailable() {
#if defined(VAMOR_AVX2_FORMS) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
#endif
  return kSse2Forms ? SimdLevel::Sse2 : SimdLevel::Plain;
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
