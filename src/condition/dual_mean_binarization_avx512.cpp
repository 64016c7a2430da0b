// The dual-mean threshold and the mean codes 64 pixels at a time with
// AVX-512, the pixels after the last whole group under a mask.
#include "condition/condition_kernels.h"
#include "core/simd_avx512.h"

namespace vamor {

// (a + b) / 2 truncated is the rounded-up average less the odd bit of a + b;
// each comparison gives a mask, and the masks give the bytes.
int DualMeanCodesAvx512(int width, const uint8_t* entry, const uint8_t* small, const uint8_t* mid,
                        const uint8_t* large, uint8_t* out, uint8_t* codes) {
  const __m512i one = _mm512_set1_epi8(1);
  for (int x = 0; x < width; x += 64) {
    const __mmask64 lanes =
        width - x >= 64 ? ~__mmask64{0} : _cvtu64_mask64(~uint64_t{0} >> (64 - (width - x)));
    const __m512i a = _mm512_maskz_loadu_epi8(lanes, small + x);
    const __m512i m = _mm512_maskz_loadu_epi8(lanes, mid + x);
    const __m512i b = _mm512_maskz_loadu_epi8(lanes, large + x);
    const __m512i e = _mm512_maskz_loadu_epi8(lanes, entry + x);
    const __m512i t =
        _mm512_sub_epi8(_mm512_avg_epu8(a, b), _mm512_and_si512(_mm512_xor_si512(a, b), one));
    _mm512_mask_storeu_epi8(
        out + x, lanes, _mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(e, t), _mm512_set1_epi8(-1)));
    const __m512i code = _mm512_or_si512(
        _mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(e, a), one),
        _mm512_or_si512(_mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(e, m), _mm512_set1_epi8(2)),
                        _mm512_maskz_mov_epi8(_mm512_cmpge_epu8_mask(e, b), _mm512_set1_epi8(4))));
    _mm512_mask_storeu_epi8(codes + x, lanes, code);
  }
  return width;
}

}  // namespace vamor
