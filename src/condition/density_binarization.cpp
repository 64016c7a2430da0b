// Final binarisation: each pixel against the local mean of a small, middle or
// large window, chosen by the edge density around it.

#include "condition/condition.h"
#include "condition/condition_kernels.h"
#include "core/box_window.h"
#include "core/scratch_vector.h"
#include "core/simd.h"

namespace vamor {

namespace {

// Each pixel against the mean of the window its density chooses.
void ThresholdRow(int width, const uint8_t* entry, const uint8_t* density,
                  const uint8_t* const* mean, int high, int low, uint8_t* out) {
  const uint8_t* small = mean[0];
  const uint8_t* mid = mean[1];
  const uint8_t* large = mean[2];
  int x = 0;
  if constexpr (kSse2Forms) {
    if (ActiveSimdLevel() != SimdLevel::Plain) {
      x = DensityThresholdSse2(width, entry, density, small, mid, large, high, low, out);
    }
  }
  for (; x < width; ++x) {
    const int d = density[x];
    // Tested in this order so that, when low > high, a density between them
    // ends with the large window.
    int m = small[x];
    if (d >= low && d < high) m = mid[x];
    if (d < low) m = large[x];
    out[x] = entry[x] >= m ? 255 : 0;
  }
}

}  // namespace

void BinarizeByDensity(int width, int height, RowImage image, const RowImage density,
                       const DensityBinarization& s) {
  const int radii[3] = {s.smallRadius, s.midRadius, s.largeRadius};
  const size_t w = static_cast<size_t>(width > 0 ? width : 0);
  ScratchVector<uint8_t> means(3 * w);
  SlideBoxWindows(width, height, radii, image, RingBytes{},
                  [&](int y, const uint8_t* entry, const auto* windows) {
                    const uint8_t* mean[3];
                    for (int i = 0; i < 3; ++i) {
                      windows[i].Means(width, means.data() + i * w);
                      mean[i] = means.data() + i * w;
                    }
                    ThresholdRow(width, entry, density[y], mean, s.high, s.low, image[y]);
                  });
}

}  // namespace vamor
