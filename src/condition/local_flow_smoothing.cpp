// Smoothing along an orientation measured afresh at every pixel from the
// image itself, repeated over whole passes.
#include <vector>

#include "condition/condition.h"
#include "condition/row_ring.h"
#include "flow/flow.h"

namespace vamor {
namespace {

// Rows the line filter reads above and below its centre.
constexpr int kFilterReach = 6;

}  // namespace

LocalOrientation EstimateWindowOrientation(const DirectionalSums& s) {
  return EstimateLocalOrientation(s.h, 71 * s.f / 100, s.v, 71 * s.r / 100);
}

void SmoothAlongLocalFlow(int width, int height, RowImage image, int radius, int passes) {
  if (width <= 0 || height <= 0) return;
  if (radius < 0) radius = 0;
  std::vector<DirectionalSums> sums(static_cast<size_t>(width));
  std::vector<const uint8_t*> view(static_cast<size_t>(height), nullptr);
  // While row y is delivered the window's ring holds rows y - R - 2 .. y + R + 1
  // (or the whole image), which covers the filter's reach from R = 5 on.
  // Smaller radii keep a ring of their own for the filter.
  const bool windowRingServes = radius >= kFilterReach - 1;
  for (int pass = 0; pass < passes; ++pass) {
    SlidingDirectionalWindow window(width, height, image, radius, false);
    RowRing filterRing(width, windowRingServes ? 0 : height, 2 * kFilterReach + 1);
    int y = 0;
    while (window.NextRow(&y, sums.data())) {
      const uint8_t* const* input;
      if (windowRingServes) {
        const int first = y - kFilterReach < 0 ? 0 : y - kFilterReach;
        const int last = y + kFilterReach >= height ? height - 1 : y + kFilterReach;
        for (int r = first; r <= last; ++r) view[r] = window.RingRow(r);
        input = view.data();
      } else {
        // Rows below y are still untouched in the image.
        filterRing.FillThrough(image, y + kFilterReach);
        input = filterRing.rows();
      }
      uint8_t* out = image[y];
      for (int x = 0; x < width; ++x) {
        const int o = EstimateWindowOrientation(sums[x]).orientation;
        out[x] = ApplyLineFilter(input, width, height, x, y, o);
      }
    }
  }
}

}  // namespace vamor
