// Filters over clipped square neighbourhoods: local means, contrast stretch,
// binarisation against the local mean and the 3 x 3 majority clean-up.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "condition/box_window.h"
#include "condition/condition.h"
#include "condition/row_ring.h"

namespace vamor {
#ifdef VAMOR_AVX2_DISPATCH
namespace {

// Eight bytes from p in 32-bit lanes.
VAMOR_TARGET_AVX2 inline __m256i EightBytes(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// StretchRow eight pixels at a time from x, in the same single-precision
// quotients; returns the first x not done.
VAMOR_TARGET_AVX2 int StretchRowAvx2(int width, const uint8_t* source, const uint8_t* mean,
                                     const uint8_t* deviation, uint8_t* out, int x) {
  const __m256i zero = _mm256_setzero_si256();
  for (; x + 8 <= width; x += 8) {
    const __m256i v = EightBytes(source + x), m = EightBytes(mean + x);
    const __m256i d = EightBytes(deviation + x);
    const __m256i low = _mm256_max_epi32(_mm256_sub_epi32(m, d), zero);
    const __m256i high = _mm256_min_epi32(_mm256_add_epi32(m, d), _mm256_set1_epi32(255));
    const __m256i range = _mm256_sub_epi32(high, low);
    const __m256i above = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(v, low), zero), range);
    const __m256 quotient =
        _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_slli_epi32(above, 8), above)),
                      _mm256_cvtepi32_ps(_mm256_max_epi32(range, _mm256_set1_epi32(1))));
    const __m256i flat = _mm256_and_si256(_mm256_cmpeq_epi32(range, zero), v);
    StoreLaneBytes(_mm256_add_epi32(_mm256_cvttps_epi32(quotient), flat), out + x);
  }
  return x;
}

}  // namespace
#endif

void StretchRow(int width, const uint8_t* __restrict source, const uint8_t* __restrict mean,
                const uint8_t* __restrict deviation, uint8_t* __restrict out) {
  int x = 0;
#ifdef VAMOR_AVX2_DISPATCH
  if (CpuHasAvx2()) x = StretchRowAvx2(width, source, mean, deviation, out, x);
#endif
  for (; x < width; ++x) {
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

namespace {

// A lambda, so that the window's column sweeps can inline it.
const auto PixelValue = [](int, const uint8_t* row, int x) -> int32_t { return row[x]; };

// 255 where the pixel is at least its mean, else 0.
void ThresholdRow(int width, const uint8_t* entry, const uint8_t* mean, uint8_t* out) {
  for (int x = 0; x < width; ++x) out[x] = entry[x] >= mean[x] ? 255 : 0;
}

// sums[x] = the sum of the 3x3 neighbourhood of (x, y) clipped to the
// image, from the entry copies of rows y - 1, y and y + 1 (above or below is
// null at the image border); at most 2295, so 16 bits hold it.
void Sum3x3Row(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
               uint16_t* column, uint16_t* sums) {
  int x = 0;
#ifdef VAMOR_SSE2
  if (above != nullptr && below != nullptr) {
    const __m128i zero = _mm_setzero_si128();
    for (; x + 16 <= width; x += 16) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
      const __m128i lo =
          _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero)),
                        _mm_unpacklo_epi8(b, zero));
      const __m128i hi =
          _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero)),
                        _mm_unpackhi_epi8(b, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(column + x), lo);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(column + x + 8), hi);
    }
  }
#endif
  for (; x < width; ++x) {
    column[x] = static_cast<uint16_t>((above != nullptr ? above[x] : 0) + row[x] +
                                      (below != nullptr ? below[x] : 0));
  }
  if (width == 1) {
    sums[0] = column[0];
    return;
  }
  sums[0] = static_cast<uint16_t>(column[0] + column[1]);
  for (x = 1; x < width - 1; ++x) {
    sums[x] = static_cast<uint16_t>(column[x - 1] + column[x] + column[x + 1]);
  }
  sums[width - 1] = static_cast<uint16_t>(column[width - 2] + column[width - 1]);
}

// The 3x3 window in one pass over a ring of three entry rows: direct sums
// rather than running ones (three rows and three columns cost no more),
// visit(y, sums) for each row.
template <typename Visit>
void Slide3x3(int width, int height, RowImage image, Visit visit) {
  if (width <= 0 || height <= 0) return;
  RowRing entry(width, height, 3);
  std::vector<uint16_t> column(static_cast<size_t>(width)), sums(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    entry.FillThrough(image, y + 1);
    const uint8_t* const* rows = entry.rows();
    Sum3x3Row(width, y > 0 ? rows[y - 1] : nullptr, rows[y], y + 1 < height ? rows[y + 1] : nullptr,
              column.data(), sums.data());
    visit(y, sums.data());
  }
}

}  // namespace

void BoxMean(int width, int height, RowImage image, int radius) {
  if (radius <= 0) return;
  SlideBoxWindow(width, height, radius, image, PixelValue,
                 [&](int y, const uint8_t*, const auto& window) { window.Means(width, image[y]); });
}

void Mean3x3(int width, int height, RowImage image) {
  // Each sum over its clipped pixel count: 9 inside, 6 on an edge, 4 in a
  // corner (fewer on images of one or two rows or columns).
  ExactDivisor count[10];
  for (int n = 1; n < 10; ++n) count[n] = ExactDivisor(static_cast<uint32_t>(n));
  Slide3x3(width, height, image, [&](int y, const uint16_t* sums) {
    const int rows = (y > 0) + 1 + (y + 1 < height);
    uint8_t* out = image[y];
    int x = 0;
#ifdef VAMOR_SSE2
    if (rows == 3) {
      // The 3x3 mean by kNinthMultiplier.
      for (x = 1; x + 9 <= width; x += 8) {
        const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sums + x));
        const __m128i q = _mm_mulhi_epu16(n, _mm_set1_epi16(kNinthMultiplier));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(q, q));
      }
      out[0] = static_cast<uint8_t>(count[rows * (1 + (width > 1))].Divide(sums[0]));
    }
#endif
    for (; x < width; ++x) {
      const int columns = (x > 0) + 1 + (x + 1 < width);
      out[x] = static_cast<uint8_t>(count[rows * columns].Divide(sums[x]));
    }
  });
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
  Slide3x3(width, height, image, [&](int y, const uint16_t* sums) {
    if (y == 0 || y == height - 1) return;
    uint8_t* out = image[y];
    for (int x = 1; x < width - 1; ++x) out[x] = sums[x] >= 1152 ? 255 : 0;
  });
  // The white frame is written after the interior, over whatever it gave.
  if (height <= 0 || width <= 0) return;
  std::memset(image[0], 255, static_cast<size_t>(width));
  std::memset(image[height - 1], 255, static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) image[y][0] = image[y][width - 1] = 255;
}

}  // namespace vamor
