// Absolute differences, the 3x3 window's column sums and its interior means
// sixteen pixels at a time with SSE2.
#include "condition/condition_kernels.h"
#include "condition/neighbourhood_groups.h"
#include "core/simd_sse2.h"

namespace vamor {

int AbsoluteDifferenceRowSse2(int width, const uint8_t* a, const uint8_t* b, uint8_t* out) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    // One of the two saturated differences is 0.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_subs_epu8(u, v), _mm_subs_epu8(v, u)));
  }
  return x;
}

int ColumnSums3Sse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                    uint16_t* column) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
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
  return x;
}

int InteriorMeans3x3Sse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         uint8_t* out) {
  // Sixteen 3x3 sums from nine shifted loads, in two halves of 16-bit lanes,
  // each mean by kNinthMultiplier.
  const __m128i zero = _mm_setzero_si128();
  const __m128i ninth = _mm_set1_epi16(kNinthMultiplier);
  const uint8_t* rows[3] = {above, row, below};
  auto group = [&](int x) {
    __m128i lo = zero, hi = zero;
    for (const uint8_t* p : rows) {
      for (int dx = -1; dx <= 1; ++dx) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + dx));
        lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
        hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
      }
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_packus_epi16(_mm_mulhi_epu16(lo, ninth), _mm_mulhi_epu16(hi, ninth)));
  };
  return InteriorGroups(width, 16, group);
}

}  // namespace vamor
