// The edge density's pixel classes and quotients with SSE2.
#include <cstring>

#include "condition/condition_kernels.h"
#include "condition/edge_classes.h"
#include "core/simd_sse2.h"

namespace vamor {
namespace {

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

// Sixteen pixels at a time: the 3x3 sum in two halves of 16-bit lanes (at
// most 2295), its edge test, and the class by the mask's background bit.
int EdgeClassRowSse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                     const uint8_t* m, uint8_t* out, int x) {
  const __m128i zero = _mm_setzero_si128();
  for (; x + 17 <= width; x += 16) {
    __m128i lo = zero, hi = zero;
    const uint8_t* const rows[3] = {above, row, below};
    for (const uint8_t* r : rows) {
      for (int dx = -1; dx <= 1; ++dx) {
        const __m128i v = Load(r + x + dx);
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
      }
    }
    StoreEdgeClasses(lo, hi, m + x, out + x);
  }
  return x;
}

// Double division of two lanes per step, share * factor (at most 25500) in
// 16-bit lanes, then the exact division by 100; F and E come out of one
// packed window sum.
int EdgeDensityRowSse2(int width, const int32_t* packed, const uint8_t* m, const int32_t* factor,
                       uint8_t* out, int x) {
  const ExactDivisor hundred(100);
  const __m128i one = _mm_set1_epi32(1);
  const __m128d scale = _mm_set1_pd(255.0);
  for (; x + 4 <= width; x += 4) {
    const __m128i both = _mm_loadu_si128(reinterpret_cast<const __m128i*>(packed + x));
    const __m128i c = _mm_and_si128(both, _mm_set1_epi32(kCountMask));
    const __m128i e = _mm_srli_epi32(both, 16);
    const __m128i positive = _mm_cmpgt_epi32(c, _mm_setzero_si128());
    const __m128i f = _mm_or_si128(_mm_and_si128(positive, c), _mm_andnot_si128(positive, one));
    const __m128d lo = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(e), scale), _mm_cvtepi32_pd(f));
    const __m128d hi = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(e, 0xEE)), scale),
                                  _mm_cvtepi32_pd(_mm_shuffle_epi32(f, 0xEE)));
    const __m128i share = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
    const __m128i k = _mm_setr_epi32(factor[m[x] & 127], factor[m[x + 1] & 127],
                                     factor[m[x + 2] & 127], factor[m[x + 3] & 127]);
    const __m128i q = DivideLanes(_mm_mullo_epi16(share, k), hundred);
    const __m128i words = _mm_packs_epi32(q, q);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + x, &bytes, sizeof bytes);
  }
  return x;
}

}  // namespace vamor
