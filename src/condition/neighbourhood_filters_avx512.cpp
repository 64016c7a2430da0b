// The contrast stretch sixteen pixels at a time with AVX-512, the pixels after
// the last whole group under a mask.
#include "condition/condition_kernels.h"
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

}  // namespace vamor
