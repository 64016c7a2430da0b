// What the processor offers beyond the SSE2 baseline.
#include "core/simd.h"

namespace vamor {

bool CpuHasAvx2() {
#ifdef VAMOR_AVX2_DISPATCH
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace vamor
