// Turns four directional variation values into an orientation and a ridge
// disorder value (the rule itself is in orientation_estimator.h), one value
// at a time or a whole row of window sums at a time.
#include "flow/orientation_estimator.h"

#include <cstdint>
#include <cstring>

#include "core/simd.h"
#include "flow/flow.h"
#include "flow/flow_kernels.h"

namespace vamor {
namespace {

void PlainRow(int begin, int n, const NarrowDirectionalSums* sums, uint8_t* orientation,
              uint8_t* disorder, int64_t flat) {
  for (int x = begin; x < n; ++x) {
    const OrientationSector<int32_t> e = EstimateWindowSector(sums[x]);
    orientation[x] = static_cast<uint8_t>(e.orientation);
    if (disorder != nullptr) {
      disorder[x] = static_cast<uint8_t>(e.vmax <= flat ? 255 : SectorDisorder(e));
    }
  }
}

}  // namespace

LocalOrientation EstimateLocalOrientation(int64_t vh, int64_t vf, int64_t vv, int64_t vr) {
  return EstimateLocalOrientationOf<int64_t>(vh, vf, vv, vr);
}

void EstimateWindowRow(int n, const NarrowDirectionalSums* sums, uint8_t* orientation,
                       uint8_t* disorder, int64_t flat) {
  int done = 0;
  if constexpr (kAvx2Forms) {
    const SimdLevel simd = ActiveSimdLevel();
    if (simd >= SimdLevel::Avx2) {
      // Narrow window sums stay below 2^23, so a limit beyond 32 bits flags
      // every window, one below 0 none.
      const int32_t limit = flat > INT32_MAX ? INT32_MAX
                            : flat < -1      ? -1
                                             : static_cast<int32_t>(flat);
      if constexpr (kAvx512Forms) {
        if (simd >= SimdLevel::Avx512) {
          EstimateWindowRowAvx512(n, sums, orientation, disorder, limit);
          return;
        }
      }
      done = EstimateWindowRowAvx2(n, sums, orientation, disorder, limit);
    }
  }
  PlainRow(done, n, sums, orientation, disorder, flat);
}

}  // namespace vamor
