// Final binarisation: each pixel against the local mean of a small, middle or
// large window, chosen by the edge density around it.
#include <vector>

#include "condition/box_window.h"
#include "condition/condition.h"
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
#ifdef VAMOR_SSE2
  // The same choice sixteen pixels at a time; a >= b on bytes is
  // max(a, b) == a, and a threshold outside 1..255 holds for all or none.
  auto load = [](const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
  auto atLeast = [](__m128i a, __m128i b) { return _mm_cmpeq_epi8(_mm_max_epu8(a, b), a); };
  auto atLeastValue = [&](__m128i d, int t) {
    if (t <= 0) return _mm_set1_epi8(-1);
    if (t > 255) return _mm_setzero_si128();
    return atLeast(d, _mm_set1_epi8(static_cast<char>(t)));
  };
  auto pick = [](__m128i a, __m128i b, __m128i mask) {
    return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b));
  };
  for (; x + 16 <= width; x += 16) {
    const __m128i d = load(density + x);
    const __m128i aboveLow = atLeastValue(d, low);
    const __m128i aboveHigh = atLeastValue(d, high);
    __m128i m = pick(load(small + x), load(mid + x), _mm_andnot_si128(aboveHigh, aboveLow));
    m = pick(load(large + x), m, aboveLow);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), atLeast(load(entry + x), m));
  }
#endif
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
  std::vector<uint8_t> means(3 * w);
  SlideBoxWindows(
      width, height, radii, image, [](int, int, const uint8_t* row, int x) { return row[x]; },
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
