// Turns four directional variation values into an orientation and a ridge
// disorder value.
#include <algorithm>

#include "flow/flow.h"

namespace vamor {

LocalOrientation EstimateLocalOrientation(int64_t vh, int64_t vf, int64_t vv, int64_t vr) {
  const int64_t vmax = std::max(std::max(vh, vf), std::max(vv, vr));
  // The sector between two adjacent sampled directions with the least
  // variation contains the ridge; ties go to the earlier of 45, 75, 105, 15.
  int centre = 45;
  int64_t best = vf + vv;
  int64_t lo = vf, up = vv, loCross = vh, upCross = vr;
  if (vv + vr < best) {
    centre = 75, best = vv + vr;
    lo = vv, up = vr, loCross = vf, upCross = vh;
  }
  if (vr + vh < best) {
    centre = 105, best = vr + vh;
    lo = vr, up = vh, loCross = vv, upCross = vf;
  }
  if (vh + vf < best) {
    centre = 15, best = vh + vf;
    lo = vh, up = vf, loCross = vr, upCross = vv;
  }
  const int64_t spread = 4 * vmax - (vh + vf + vv + vr);
  if (spread == 0) return {127, 255, vmax};
  // The sector choice bounds delta to -15..15.
  const int delta = static_cast<int>((15 * (3 * (loCross - upCross) + (lo - up))) / spread);
  int orientation = centre + delta;
  if (orientation == 120) orientation = 0;

  // m: the smaller bound, p: the variation across its direction (p >= m).
  // The correction k is largest midway between sampled directions, where
  // neither bound measures exactly along or across the ridge.
  const int64_t m = up < lo ? up : lo;
  const int64_t p = up < lo ? loCross : upCross;
  const int absDelta = delta < 0 ? -delta : delta;
  const int64_t k = ((15 - absDelta) * (p - m)) / 30;
  const int64_t mc = m < k ? 0 : m - k;
  const int64_t pc = p + k;
  const int disorder = pc == 0 ? 255 : static_cast<int>((255 * mc) / pc);
  return {orientation, disorder, vmax};
}

}  // namespace vamor
