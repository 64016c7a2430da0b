// Filters over clipped square neighbourhoods: local means, contrast stretch,
// binarisation against the local mean and the 3 x 3 majority clean-up.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "condition/box_window.h"
#include "condition/condition.h"

namespace vamor {
namespace {

// A lambda, so that the window's column sweeps can inline it.
const auto PixelValue = [](int, const uint8_t* row, int x) -> int32_t { return row[x]; };

// The contrast stretch of one row: each pixel v of `source` with the local
// mean m and mean deviation d.
void StretchRow(int width, const uint8_t* __restrict source, const uint8_t* __restrict mean,
                const uint8_t* __restrict deviation, uint8_t* __restrict out) {
  for (int x = 0; x < width; ++x) {
    const int v = source[x];
    const int m = mean[x];
    const int d = deviation[x];
    const int low = std::max(0, m - d);
    const int high = std::min(255, m + d);
    // 0 at or below low, 255 at or above high, the stretch between; v itself
    // where low equals high (d is 0). The quotient of the stretch (at most
    // 65025 / 1..255) is exact in single precision: its rounding error stays
    // below the 1/255 that separates a fraction from the next integer, so the
    // vectorised float division truncates to the integer quotient.
    const int range = high - low;
    const int above = std::min(std::max(v - low, 0), range);
    const int stretched =
        static_cast<int>(static_cast<float>(above * 255) / static_cast<float>(std::max(range, 1)));
    out[x] = static_cast<uint8_t>(stretched + (range == 0) * v);  // stretched is 0 there
  }
}

// 255 where the pixel is at least its mean, else 0.
void ThresholdRow(int width, const uint8_t* entry, const uint8_t* mean, uint8_t* out) {
  for (int x = 0; x < width; ++x) out[x] = entry[x] >= mean[x] ? 255 : 0;
}

}  // namespace

void BoxMean(int width, int height, RowImage image, int radius) {
  if (radius <= 0) return;
  SlideBoxWindow(width, height, radius, image, PixelValue,
                 [&](int y, const uint8_t*, const auto& window) { window.Means(width, image[y]); });
}

void Mean3x3(int width, int height, RowImage image) {
  BoxMean(width, height, image, 1);
}

void NormalizeContrast(int width, int height, const RowImage source, RowImage target, int radius) {
  std::vector<uint8_t> deviation(static_cast<size_t>(width > 0 ? width : 0));
  // The window sums |target - source|; the ring keeps the entry values of
  // target, which give both the deviations of leaving rows and m.
  SlideBoxWindow(
      width, height, radius, target,
      [&](int row, const uint8_t* smooth, int x) {
        return static_cast<int32_t>(std::abs(smooth[x] - source[row][x]));
      },
      [&](int y, const uint8_t* smooth, const auto& window) {
        window.Means(width, deviation.data());
        StretchRow(width, source[y], smooth, deviation.data(), target[y]);
      });
}

void BinarizeLocalMean(int width, int height, RowImage image, int radius) {
  std::vector<uint8_t> mean(static_cast<size_t>(width > 0 ? width : 0));
  SlideBoxWindow(width, height, radius, image, PixelValue,
                 [&](int y, const uint8_t* entry, const auto& window) {
                   window.Means(width, mean.data());
                   ThresholdRow(width, entry, mean.data(), image[y]);
                 });
}

void MajorityClean(int width, int height, RowImage image) {
  // On a 0/255 image a 3 x 3 sum of at least 1152 means 5 or more of the 9
  // pixels are white (four give 1020, five 1275).
  SlideBoxWindow(width, height, 1, image, PixelValue,
                 [&](int y, const uint8_t*, const auto& window) {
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
