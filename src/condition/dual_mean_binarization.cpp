// First, rough binarisation: each pixel against the average of a small and a
// large local mean.
#include "condition/box_window.h"
#include "condition/condition.h"

namespace vamor {

void BinarizeDualMean(int width, int height, const RowImage image, RowImage work, int smallRadius,
                      int largeRadius) {
  const int radii[2] = {smallRadius, largeRadius};
  SlideBoxWindows(
      width, height, radii, image, [](int, int, const uint8_t* row, int x) { return row[x]; },
      [&](int y, const uint8_t* entry, const BoxWindowRow* windows) {
        uint8_t* out = work[y];
        for (int x = 0; x < width; ++x) {
          const int64_t a = windows[0].Mean(x);
          const int64_t b = windows[1].Mean(x);
          out[x] = entry[x] >= (a + b) / 2 ? 255 : 0;
        }
      });
}

}  // namespace vamor
