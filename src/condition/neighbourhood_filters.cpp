// Filters over clipped square neighbourhoods: local means, contrast stretch,
// binarisation against the local mean and the 3 x 3 majority clean-up.
#include <cstdlib>
#include <cstring>

#include "condition/box_window.h"
#include "condition/condition.h"

namespace vamor {
namespace {

// A lambda, so that the window's column sweeps can inline it.
const auto PixelValue = [](int, const uint8_t* row, int x) -> int32_t { return row[x]; };

}  // namespace

void BoxMean(int width, int height, RowImage image, int radius) {
  if (radius <= 0) return;
  SlideBoxWindow(width, height, radius, image, PixelValue,
                 [&](int y, const uint8_t*, const BoxWindowRow& window) {
                   uint8_t* out = image[y];
                   for (int x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(window.Mean(x));
                 });
}

void Mean3x3(int width, int height, RowImage image) {
  BoxMean(width, height, image, 1);
}

void NormalizeContrast(int width, int height, const RowImage source, RowImage target, int radius) {
  // The window sums |target - source|; the ring keeps the entry values of
  // target, which give both the deviations of leaving rows and m.
  SlideBoxWindow(
      width, height, radius, target,
      [&](int row, const uint8_t* smooth, int x) {
        return static_cast<int32_t>(std::abs(smooth[x] - source[row][x]));
      },
      [&](int y, const uint8_t* smooth, const BoxWindowRow& window) {
        const uint8_t* src = source[y];
        uint8_t* out = target[y];
        for (int x = 0; x < width; ++x) {
          const int d = static_cast<int>(window.Mean(x));
          const int m = smooth[x];
          const int v = src[x];
          const int low = std::max(0, m - d);
          const int high = std::min(255, m + d);
          int result;
          if (low == high) {
            result = v;
          } else if (v <= low) {
            result = 0;
          } else if (v >= high) {
            result = 255;
          } else {
            result = (v - low) * 255 / (high - low);
          }
          out[x] = static_cast<uint8_t>(result);
        }
      });
}

void BinarizeLocalMean(int width, int height, RowImage image, int radius) {
  SlideBoxWindow(width, height, radius, image, PixelValue,
                 [&](int y, const uint8_t* entry, const BoxWindowRow& window) {
                   uint8_t* out = image[y];
                   for (int x = 0; x < width; ++x) out[x] = entry[x] >= window.Mean(x) ? 255 : 0;
                 });
}

void MajorityClean(int width, int height, RowImage image) {
  // On a 0/255 image a 3 x 3 sum of at least 1152 means 5 or more of the 9
  // pixels are white (four give 1020, five 1275).
  SlideBoxWindow(width, height, 1, image, PixelValue,
                 [&](int y, const uint8_t*, const BoxWindowRow& window) {
                   if (y == 0 || y == height - 1) return;
                   uint8_t* out = image[y];
                   for (int x = 1; x < width - 1; ++x) out[x] = window.sum[x] >= 1152 ? 255 : 0;
                 });
  // The white frame is written after the interior, over whatever it gave.
  if (height <= 0 || width <= 0) return;
  std::memset(image[0], 255, static_cast<size_t>(width));
  std::memset(image[height - 1], 255, static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) image[y][0] = image[y][width - 1] = 255;
}

}  // namespace vamor
