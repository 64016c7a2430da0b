// Foreground segmentation: a pixel is fingerprint where more than half of the
// square window around it shows ridge structure, or near a singular point.
// Returns the mean disorder over the foreground.
#include <algorithm>

#include "condition/box_window.h"
#include "flow/flow.h"

namespace vamor {

int SegmentForeground(int width, int height, RowImage mask, const RowImage work, int singularCount,
                      const int* singularX, const int* singularY, int radius, int structureLimit) {
  // Half the full window area, also where the border clips the window. Radii
  // beyond 2^20 already give a half no count can pass.
  const int64_t side = 2 * static_cast<int64_t>(std::min(std::max(radius, 0), 1 << 20)) + 1;
  const int64_t half = side * side / 2;
  int64_t sum = 0;
  int64_t count = 0;
  SlideBoxWindow(
      width, height, radius, work,
      [&](int, const uint8_t* row, int x) { return static_cast<int32_t>(row[x] < structureLimit); },
      [&](int y, const uint8_t* disorder, const auto& window) {
        const auto* structured = window.sum;
        uint8_t* out = mask[y];
        for (int x = 0; x < width; ++x) {
          bool foreground = structured[x] > half;
          for (int s = 0; s < singularCount && !foreground; ++s) {
            const int64_t dx = singularX[s] - x;
            const int64_t dy = singularY[s] - y;
            foreground = dy * dy + dx * dx < 256;
          }
          if (foreground) {
            sum += disorder[x];
            ++count;
          } else {
            out[x] |= 128;
          }
        }
      });
  return count > 0 ? static_cast<int>(sum / count) : 255;
}

}  // namespace vamor
