// Edge density: around every pixel, the share of the counted foreground
// pixels of a binary raster that lie on a ridge/valley boundary, scaled down
// for diagonal orientations.
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "condition/box_window.h"
#include "condition/condition.h"

namespace vamor {

// Percent by orientation: 100 along rows and columns, 78 on the diagonals.
const int32_t EdgeDensityFactor[120] = {
    100, 100, 100, 99, 99, 99, 98, 97, 96, 95, 95, 93, 92, 91, 90, 89, 88, 87, 86,  85,
    84,  83,  82,  81, 80, 79, 79, 79, 78, 78, 78, 78, 78, 79, 79, 79, 80, 81, 82,  83,
    84,  85,  86,  87, 88, 89, 90, 91, 92, 93, 95, 95, 96, 97, 98, 99, 99, 99, 100, 100,
    100, 100, 100, 99, 99, 99, 98, 97, 96, 95, 95, 93, 92, 91, 90, 89, 88, 87, 86,  85,
    84,  83,  82,  81, 80, 79, 79, 79, 78, 78, 78, 78, 78, 79, 79, 79, 80, 81, 82,  83,
    84,  85,  86,  87, 88, 89, 90, 91, 92, 93, 95, 95, 96, 97, 98, 99, 99, 99, 100, 100,
};

namespace {

// Pixel classes written over the binary raster before the window pass.
constexpr uint8_t kNotCounted = 0;
constexpr uint8_t kCounted = 1;  // interior foreground pixel, not on an edge
constexpr uint8_t kEdge = 2;     // interior foreground pixel whose 3x3 holds both values

// Replaces each pixel of `work` by its class. Each class reads the 3x3
// neighbourhood as it was on entry, so the rows y - 1 and y are kept as
// copies while row y is rewritten.
void ClassifyPixels(int width, int height, RowImage work, const RowImage mask) {
  const size_t w = static_cast<size_t>(width);
  std::vector<uint8_t> above(w), centre(w);
  for (int y = 0; y < height; ++y) {
    std::swap(above, centre);
    std::memcpy(centre.data(), work[y], w);
    uint8_t* out = work[y];
    if (y < 1 || y > height - 2 || width < 3) {
      std::memset(out, kNotCounted, w);
      continue;
    }
    const uint8_t* a = above.data();
    const uint8_t* c = centre.data();
    const uint8_t* b = work[y + 1];
    const uint8_t* m = mask[y];
    out[0] = out[width - 1] = kNotCounted;
    for (int x = 1; x <= width - 2; ++x) {
      const int s =
          a[x - 1] + a[x] + a[x + 1] + c[x - 1] + c[x] + c[x + 1] + b[x - 1] + b[x] + b[x + 1];
      // On a 0/255 raster: the neighbourhood holds both values.
      const int edge = s >= 9 && s <= 2286;
      const int counted = (m[x] & 128) == 0;
      out[x] = static_cast<uint8_t>(counted * (kCounted + edge));
    }
  }
}

#ifdef VAMOR_AVX2_DISPATCH
// The quotients of one row eight at a time: E * 255 / F by SmallQuotient (E
// is at most F, so each is at most 255), the factor gathered by orientation,
// share * factor (at most 25500) divided by 100. Returns the first x not done.
VAMOR_TARGET_AVX2 int EdgeDensityRowAvx2(int width, const int32_t* counted, const int32_t* edges,
                                         const uint8_t* m, const int32_t* factor, uint8_t* out) {
  const ExactDivisor hundred(100);
  const __m256i zero = _mm256_setzero_si256();
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counted + x));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edges + x));
    const __m256i share = SmallQuotient(_mm256_sub_epi32(_mm256_slli_epi32(e, 8), e),
                                        _mm256_max_epi32(c, _mm256_set1_epi32(1)), zero);
    const __m256i orientation = _mm256_and_si256(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + x))),
        _mm256_set1_epi32(127));
    const __m256i k = _mm256_i32gather_epi32(factor, orientation, 4);
    const __m256i q = DivideLanes(_mm256_mullo_epi32(share, k), hundred);
    StoreLaneBytes(q, out + x);
  }
  return x;
}
#endif

}  // namespace

void ComputeEdgeDensity(int width, int height, RowImage work, const RowImage mask, int radius) {
  if (width <= 0 || height <= 0) return;
  ClassifyPixels(width, height, work, mask);
  // Factor by the low seven bits of the mask: 100 for 120..127 (no orientation).
  int32_t factor[128];
  for (int c = 0; c < 128; ++c) factor[c] = c < 120 ? EdgeDensityFactor[c] : 100;
  const int radii[2] = {radius, radius};
#ifdef VAMOR_AVX2_DISPATCH
  const bool avx2 = CpuHasAvx2();
#endif
  SlideBoxWindows(
      width, height, radii, work,
      [](int i, int, const uint8_t* row, int x) -> int32_t {
        return i == 0 ? row[x] != kNotCounted : row[x] == kEdge;
      },
      [&](int y, const uint8_t*, const auto* windows) {
        uint8_t* out = work[y];
        const uint8_t* m = mask[y];
        const auto* counted = windows[0].sum;
        const auto* edges = windows[1].sum;
        int x = 0;
#ifdef VAMOR_SSE2
        if constexpr (std::is_same<std::decay_t<decltype(*counted)>, int32_t>::value) {
#ifdef VAMOR_AVX2_DISPATCH
          if (avx2) x = EdgeDensityRowAvx2(width, counted, edges, m, factor, out);
#endif
          // The same quotients four at a time: double division of two lanes
          // per step, share * factor (at most 25500) in 16-bit lanes, then
          // the exact division by 100.
          const ExactDivisor hundred(100);
          const __m128i one = _mm_set1_epi32(1);
          const __m128d scale = _mm_set1_pd(255.0);
          for (; x + 4 <= width; x += 4) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counted + x));
            const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(edges + x));
            const __m128i positive = _mm_cmpgt_epi32(c, _mm_setzero_si128());
            const __m128i f =
                _mm_or_si128(_mm_and_si128(positive, c), _mm_andnot_si128(positive, one));
            const __m128d lo =
                _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(e), scale), _mm_cvtepi32_pd(f));
            const __m128d hi =
                _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(e, 0xEE)), scale),
                           _mm_cvtepi32_pd(_mm_shuffle_epi32(f, 0xEE)));
            const __m128i share = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
            const __m128i k = _mm_setr_epi32(factor[m[x] & 127], factor[m[x + 1] & 127],
                                             factor[m[x + 2] & 127], factor[m[x + 3] & 127]);
            const __m128i q = DivideLanes(_mm_mullo_epi16(share, k), hundred);
            const __m128i words = _mm_packs_epi32(q, q);
            const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
            std::memcpy(out + x, &bytes, sizeof bytes);
          }
        }
#endif
        for (; x < width; ++x) {
          // E * 255 / F in double precision is the exact integer quotient
          // (both far below 2^53); no counted pixel gives 0 (E is 0 then).
          const double f = static_cast<double>(counted[x] > 0 ? counted[x] : 1);
          const int share = static_cast<int>(static_cast<double>(edges[x] * 255) / f);
          out[x] = static_cast<uint8_t>(share * factor[m[x] & 127] / 100);
        }
      });
}

}  // namespace vamor
