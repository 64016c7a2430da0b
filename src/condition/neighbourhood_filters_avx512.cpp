// The contrast stretch and the narrow box mean with AVX-512, the pixels after
// the last whole group under a mask.
#include "condition/condition_kernels.h"
#include "condition/neighbourhood_groups.h"
#include "core/simd_avx512.h"

namespace vamor {

// The same single-precision quotients as the plain form, in 32-bit lanes:
// the bounds, the stretch's numerator (at most 255 * 255) and its quotient;
// where the range is 0 the pixel keeps its value.
int StretchRowAvx512(int width, const uint8_t* source, const uint8_t* mean,
                     const uint8_t* deviation, uint8_t* out, int x) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i one = _mm512_set1_epi32(1);
  const __m512i full = _mm512_set1_epi32(255);
  for (; x < width; x += 16) {
    const __mmask16 lanes = width - x >= 16 ? static_cast<__mmask16>(0xFFFF)
                                            : static_cast<__mmask16>((1u << (width - x)) - 1);
    auto load = [&](const uint8_t* p) {
      return _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(lanes, p + x));
    };
    const __m512i v = load(source), m = load(mean), d = load(deviation);
    const __m512i low = _mm512_max_epi32(_mm512_sub_epi32(m, d), zero);
    const __m512i high = _mm512_min_epi32(_mm512_add_epi32(m, d), full);
    const __m512i range = _mm512_sub_epi32(high, low);
    const __m512i above = _mm512_min_epi32(_mm512_max_epi32(_mm512_sub_epi32(v, low), zero), range);
    const __m512i numerator = _mm512_sub_epi32(_mm512_slli_epi32(above, 8), above);
    const __m512i stretched = _mm512_cvttps_epi32(_mm512_div_ps(
        _mm512_cvtepi32_ps(numerator), _mm512_cvtepi32_ps(_mm512_max_epi32(range, one))));
    const __m512i result =
        _mm512_mask_mov_epi32(stretched, _mm512_cmpeq_epi32_mask(range, zero), v);
    _mm_mask_storeu_epi8(out + x, lanes, _mm512_cvtepi32_epi8(result));
  }
  return x < width ? x : width;
}

// Thirty-two columns at a time; an absent row counts as zeros.
int ExchangeRows16Avx512(int width, const uint8_t* in, const uint8_t* out, uint16_t* column,
                         uint8_t* keep, int x) {
  for (; x < width; x += 32) {
    const __mmask32 lanes =
        _cvtu32_mask32(width - x >= 32 ? ~uint32_t{0} : ~uint32_t{0} >> (32 - (width - x)));
    __m512i change = _mm512_setzero_si512();
    if (in != nullptr) {
      const __m256i entering = _mm256_maskz_loadu_epi8(lanes, in + x);
      if (keep != nullptr) _mm256_mask_storeu_epi8(keep + x, lanes, entering);
      change = _mm512_cvtepu8_epi16(entering);
    }
    if (out != nullptr) {
      change =
          _mm512_sub_epi16(change, _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lanes, out + x)));
    }
    _mm512_mask_storeu_epi16(column + x, lanes,
                             _mm512_add_epi16(_mm512_maskz_loadu_epi16(lanes, column + x), change));
  }
  return x < width ? x : width;
}

// Groups of 32 columns, each window's taps summed directly, the quotients by
// the 16-bit multiplier; the last group overlaps the one before to end at
// `end`.
int NarrowMeansAvx512(const uint16_t* padded, int taps, int x, int end, uint16_t multiplier,
                      int shift, uint8_t* out) {
  const __m512i m = _mm512_set1_epi16(static_cast<int16_t>(multiplier));
  const __m128i s = _mm_cvtsi32_si128(shift);
  return NarrowGroups(taps, x, end, 32, [&](auto count, int at) {
    __m512i sum = _mm512_setzero_si512();
    for (int j = 0; j < decltype(count)::value; ++j) {
      sum = _mm512_add_epi16(sum, _mm512_loadu_si512(padded + at + j));
    }
    const __m512i q = _mm512_srl_epi16(_mm512_mulhi_epu16(sum, m), s);
    _mm512_mask_cvtepi16_storeu_epi8(out + at, _cvtu32_mask32(~uint32_t{0}), q);
  });
}

}  // namespace vamor
