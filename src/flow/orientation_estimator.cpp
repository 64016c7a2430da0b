// Turns four directional variation values into an orientation and a ridge
// disorder value (the rule itself is in orientation_estimator.h).
#include "flow/orientation_estimator.h"

namespace vamor {

LocalOrientation EstimateLocalOrientation(int64_t vh, int64_t vf, int64_t vv, int64_t vr) {
  return EstimateLocalOrientationOf<int64_t>(vh, vf, vv, vr);
}

}  // namespace vamor
