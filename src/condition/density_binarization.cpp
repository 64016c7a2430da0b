// Final binarisation: each pixel against the local mean of a small, middle or
// large window, chosen by the edge density around it.

#include "condition/condition.h"
#include "condition/condition_kernels.h"
#include "condition/narrow_box_windows.h"
#include "core/box_window.h"
#include "core/scratch_vector.h"
#include "core/simd.h"

namespace vamor {

namespace {

// The window a density chooses: 0 small, 1 middle, 2 large. Tested in this
// order so that, when low > high, a density between them ends with the large
// window.
inline int DensityWindow(int d, int high, int low) {
  int window = 0;
  if (d >= low && d < high) window = 1;
  if (d < low) window = 2;
  return window;
}

// Each pixel against the mean of the window its density chooses.
void ThresholdRow(int width, const uint8_t* entry, const uint8_t* density,
                  const uint8_t* const* mean, int high, int low, uint8_t* out) {
  const uint8_t* small = mean[0];
  const uint8_t* mid = mean[1];
  const uint8_t* large = mean[2];
  int x = 0;
  if constexpr (kAvx512Forms) {
    if (ActiveSimdLevel() >= SimdLevel::Avx512) {
      x = DensityThresholdAvx512(width, entry, density, small, mid, large, high, low, out);
    }
  }
  if constexpr (kSse2Forms) {
    if (ActiveSimdLevel() != SimdLevel::Plain && x < width) {
      x += DensityThresholdSse2(width - x, entry + x, density + x, small + x, mid + x, large + x,
                                high, low, out + x);
    }
  }
  for (; x < width; ++x) {
    out[x] = entry[x] >= mean[DensityWindow(density[x], high, low)][x] ? 255 : 0;
  }
}

}  // namespace

void BinarizeByDensity(int width, int height, RowImage image, const RowImage density,
                       const DensityBinarization& s) {
  const int radii[3] = {s.smallRadius, s.midRadius, s.largeRadius};
  const size_t w = static_cast<size_t>(width > 0 ? width : 0);
  ScratchVector<uint8_t> means(3 * w);
  uint8_t* const mean[3] = {means.data(), means.data() + w, means.data() + 2 * w};
  auto threshold = [&](int y, const uint8_t* entry) {
    ThresholdRow(width, entry, density[y], mean, s.high, s.low, image[y]);
  };
  // Radii up to 7 (the default 3, 5 and 7) slide 16-bit windows.
  if (SlideNarrowBoxMeans(
          width, height, image, radii, [&](int i, int) { return mean[i]; }, threshold)) {
    return;
  }
  SlideBoxWindows(width, height, radii, image, RingBytes{},
                  [&](int y, const uint8_t* entry, const auto* windows) {
                    for (int i = 0; i < 3; ++i) windows[i].Means(width, mean[i]);
                    threshold(y, entry);
                  });
}

void BinarizeMeanCodesByDensity(int width, int height, RowImage codes, const RowImage density,
                                const DensityBinarization& s) {
  for (int y = 0; y < height; ++y) {
    uint8_t* row = codes[y];
    const uint8_t* d = density[y];
    int x = 0;
    if constexpr (kSse2Forms) {
      if (ActiveSimdLevel() != SimdLevel::Plain) x = DensityCodesSse2(width, d, s.high, s.low, row);
    }
    for (; x < width; ++x) {
      row[x] = (row[x] >> DensityWindow(d[x], s.high, s.low) & 1) != 0 ? 255 : 0;
    }
  }
}

}  // namespace vamor
