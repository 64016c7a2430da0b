// The one place that chooses the vector forms: what the processor offers,
// asked once, capped by what the build holds.
#include <atomic>

#include "core/simd.h"

namespace vamor {
namespace {

SimdLevel HighestAvailable() {
#if defined(VAMOR_AVX2_FORMS) && defined(__GNUC__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return SimdLevel::Avx2;
#endif
  return kBuiltSimdLevel >= SimdLevel::Sse2 ? SimdLevel::Sse2 : SimdLevel::Plain;
}

std::atomic<int> forced{static_cast<int>(SimdLevel::Avx2)};

}  // namespace

SimdLevel ActiveSimdLevel() {
  static const SimdLevel kAvailable = HighestAvailable();
  const int limit = forced.load(std::memory_order_relaxed);
  return limit < static_cast<int>(kAvailable) ? static_cast<SimdLevel>(limit) : kAvailable;
}

SimdLevel SetSimdLevelForTesting(SimdLevel level) {
  forced.store(static_cast<int>(level), std::memory_order_relaxed);
  return ActiveSimdLevel();
}

}  // namespace vamor
