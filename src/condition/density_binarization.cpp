// Final binarisation: each pixel against the local mean of a small, middle or
// large window, chosen by the edge density around it.
#include "condition/box_window.h"
#include "condition/condition.h"

namespace vamor {

void BinarizeByDensity(int width, int height, RowImage image, const RowImage work, int high,
                       int low, int smallRadius, int midRadius, int largeRadius) {
  const int radii[3] = {smallRadius, midRadius, largeRadius};
  SlideBoxWindows(
      width, height, radii, image, [](int, int, const uint8_t* row, int x) { return row[x]; },
      [&](int y, const uint8_t* entry, const BoxWindowRow* windows) {
        uint8_t* out = image[y];
        const uint8_t* density = work[y];
        for (int x = 0; x < width; ++x) {
          const int d = density[x];
          // Tested in this order so that, when low > high, a density between
          // them ends with the large window.
          int i = 0;
          if (d >= high) i = 0;
          if (d >= low && d < high) i = 1;
          if (d < low) i = 2;
          out[x] = entry[x] >= windows[i].Mean(x) ? 255 : 0;
        }
      });
}

}  // namespace vamor
