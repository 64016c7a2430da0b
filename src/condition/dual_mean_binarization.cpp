// First, rough binarisation: each pixel against the average of a small and a
// large local mean.

#include "condition/condition.h"
#include "condition/condition_kernels.h"
#include "condition/narrow_box_windows.h"
#include "core/box_window.h"
#include "core/scratch_vector.h"
#include "core/simd.h"

namespace vamor {

namespace {

// Each pixel against the average of its two means.
void ThresholdRow(int width, const uint8_t* entry, const uint8_t* small, const uint8_t* large,
                  uint8_t* out) {
  int x = 0;
  if constexpr (kSse2Forms) {
    if (ActiveSimdLevel() != SimdLevel::Plain) {
      x = DualMeanThresholdSse2(width, entry, small, large, out);
    }
  }
  for (; x < width; ++x) {
    const int t = (small[x] + large[x]) / 2;
    out[x] = entry[x] >= t ? 255 : 0;
  }
}

}  // namespace

void BinarizeDualMean(int width, int height, const RowImage image, RowImage work, int smallRadius,
                      int largeRadius) {
  const int radii[2] = {smallRadius, largeRadius};
  const size_t w = static_cast<size_t>(width > 0 ? width : 0);
  ScratchVector<uint8_t> small(w), large(w);
  SlideBoxWindows(width, height, radii, image, RingBytes{},
                  [&](int y, const uint8_t* entry, const auto* windows) {
                    windows[0].Means(width, small.data());
                    windows[1].Means(width, large.data());
                    ThresholdRow(width, entry, small.data(), large.data(), work[y]);
                  });
}

void BinarizeDualMeanWithCodes(int width, int height, RowImage image, RowImage work,
                               const DensityBinarization& s) {
  const int radii[3] = {s.smallRadius, s.midRadius, s.largeRadius};
  const size_t w = static_cast<size_t>(width > 0 ? width : 0);
  ScratchVector<uint8_t> small(w), mid(w), large(w);
  uint8_t* const means[3] = {small.data(), mid.data(), large.data()};
  // Each row's threshold and codes from its means; the windows read the
  // ring's copies of the rows, so the codes go straight into the image.
  auto codeRow = [&](int y, const uint8_t* entry) {
    uint8_t* codes = image[y];
    if constexpr (kAvx512Forms) {
      if (ActiveSimdLevel() >= SimdLevel::Avx512) {
        DualMeanCodesAvx512(width, entry, small.data(), mid.data(), large.data(), work[y], codes);
        return;
      }
    }
    ThresholdRow(width, entry, small.data(), large.data(), work[y]);
    for (int x = 0; x < width; ++x) {
      const int e = entry[x];
      codes[x] = static_cast<uint8_t>((e >= small[x] ? 1 : 0) | (e >= mid[x] ? 2 : 0) |
                                      (e >= large[x] ? 4 : 0));
    }
  };
  // Radii up to 7 (the default 3, 5 and 7) slide 16-bit windows.
  if (SlideNarrowBoxMeans(
          width, height, image, radii, [&](int i, int) { return means[i]; }, codeRow)) {
    return;
  }
  SlideBoxWindows(width, height, radii, image, RingBytes{},
                  [&](int y, const uint8_t* entry, const auto* windows) {
                    for (int i = 0; i < 3; ++i) windows[i].Means(width, means[i]);
                    codeRow(y, entry);
                  });
}

}  // namespace vamor
