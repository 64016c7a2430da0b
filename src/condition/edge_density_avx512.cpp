// The edge density's pixel classes and quotients with AVX-512, the pixels
// after the last whole group under masks.
#include <algorithm>

#include "condition/condition_kernels.h"
#include "core/simd_avx512.h"

namespace vamor {

// Thirty-two pixels at a time: the 3x3 sums in 16-bit lanes (at most 2295),
// the edge test and the background bit as masks, then the classes. The last
// group reads and writes only the pixels up to width - 2.
int EdgeClassRowAvx512(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                       const uint8_t* m, uint8_t* out, int x) {
  const uint8_t* const rows[3] = {above, row, below};
  while (x <= width - 2) {
    const int n = std::min(32, width - 1 - x);
    const __mmask32 lanes = _cvtu32_mask32(~uint32_t{0} >> (32 - n));
    __m512i s = _mm512_setzero_si512();
    for (const uint8_t* r : rows) {
      for (int dx = -1; dx <= 1; ++dx) {
        s = _mm512_add_epi16(s, _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lanes, r + x + dx)));
      }
    }
    const __mmask32 edge = _mm512_cmpgt_epi16_mask(s, _mm512_set1_epi16(8)) &
                           _mm512_cmplt_epi16_mask(s, _mm512_set1_epi16(2287));
    const __mmask32 foreground =
        _mm256_testn_epi8_mask(_mm256_maskz_loadu_epi8(lanes, m + x), _mm256_set1_epi8(-128));
    const __m256i classes = _mm256_maskz_mov_epi8(
        foreground,
        _mm256_mask_blend_epi8(edge, _mm256_set1_epi8(kEdgeCounted), _mm256_set1_epi8(kEdgeFound)));
    _mm256_mask_storeu_epi8(out + x, lanes, classes);
    x += n;
  }
  return x;
}

// Sixteen pixels at a time. E * 255 / F in single precision rounded toward
// zero is the integer quotient itself: both are exact (below 2^24), the
// quotient's integer part k is a float at or below E * 255 / F, so the
// rounding lands in [k, k + 1). The factor comes from the table as 16-bit
// words, two word permutes over 64 entries each; share * factor (at most
// 25500) divided by 100 as (n * 5243) >> 19, exact up to 25500.
int EdgeDensityRowAvx512(int width, const int32_t* packed, const uint8_t* m, const int32_t* factor,
                         uint8_t* out, int x) {
  alignas(64) uint16_t words[128];
  for (int k = 0; k < 128; k += 16) {
    _mm512_mask_cvtepi32_storeu_epi16(words + k, 0xFFFF, _mm512_loadu_si512(factor + k));
  }
  const __m512i low0 = _mm512_load_si512(words), low1 = _mm512_load_si512(words + 32);
  const __m512i high0 = _mm512_load_si512(words + 64), high1 = _mm512_load_si512(words + 96);
  const __m512i one = _mm512_set1_epi32(1);
  for (; x < width; x += 16) {
    const __mmask16 lanes = width - x >= 16 ? static_cast<__mmask16>(0xFFFF)
                                            : static_cast<__mmask16>((1u << (width - x)) - 1);
    const __m512i both = _mm512_maskz_loadu_epi32(lanes, packed + x);
    const __m512i c = _mm512_and_si512(both, _mm512_set1_epi32(kCountMask));
    const __m512i e = _mm512_srli_epi32(both, 16);
    const __m512 q = _mm512_div_round_ps(
        _mm512_cvtepi32_ps(_mm512_sub_epi32(_mm512_slli_epi32(e, 8), e)),
        _mm512_cvtepi32_ps(_mm512_max_epi32(c, one)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m512i share = _mm512_cvttps_epi32(q);
    // Each orientation in the low word of its 32-bit lane: the word permutes
    // put its factor there (and entry 0 in the high word, cleared).
    const __m512i orientation = _mm512_and_si512(
        _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(lanes, m + x)), _mm512_set1_epi32(127));
    const __m512i fromLow = _mm512_permutex2var_epi16(low0, orientation, low1);
    const __m512i fromHigh = _mm512_permutex2var_epi16(high0, orientation, high1);
    const __m512i k = _mm512_and_si512(
        _mm512_mask_blend_epi32(_mm512_test_epi32_mask(orientation, _mm512_set1_epi32(64)), fromLow,
                                fromHigh),
        _mm512_set1_epi32(0xFFFF));
    const __m512i d = _mm512_srli_epi32(
        _mm512_mullo_epi32(_mm512_mullo_epi32(share, k), _mm512_set1_epi32(5243)), 19);
    _mm_mask_storeu_epi8(out + x, lanes, _mm512_cvtepi32_epi8(d));
  }
  return x < width ? x : width;
}

}  // namespace vamor
