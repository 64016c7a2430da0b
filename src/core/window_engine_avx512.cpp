// The window engine's running totals sixteen columns at a time with AVX-512,
// the columns after the last whole group under a mask.
#include "core/simd_avx512.h"
#include "core/window_engine.h"

namespace vamor {

int SweepRowAvx512(int width, const int32_t* padded, int span, int32_t* run, int32_t* out) {
  __m512i carry = _mm512_set1_epi32(*run);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i last = _mm512_set1_epi32(15);
  // The differences of columns x .. x + 15 (lanes beyond `lanes` zero) in
  // prefix sums, the total so far added last, so that only that one addition
  // waits for the group before.
  auto group = [&](int x, __mmask16 lanes) {
    __m512i d = _mm512_sub_epi32(_mm512_maskz_loadu_epi32(lanes, padded + x + span),
                                 _mm512_maskz_loadu_epi32(lanes, padded + x));
    // alignr with zero moves the lanes up by 1, 2, 4 and 8.
    d = _mm512_add_epi32(d, _mm512_alignr_epi32(d, zero, 15));
    d = _mm512_add_epi32(d, _mm512_alignr_epi32(d, zero, 14));
    d = _mm512_add_epi32(d, _mm512_alignr_epi32(d, zero, 12));
    d = _mm512_add_epi32(d, _mm512_alignr_epi32(d, zero, 8));
    _mm512_mask_storeu_epi32(out + x, lanes, _mm512_add_epi32(d, carry));
    carry = _mm512_add_epi32(carry, _mm512_permutexvar_epi32(last, d));
  };
  int x = 0;
  for (; x + 16 <= width; x += 16) group(x, 0xFFFF);
  if (x < width) {
    group(x, static_cast<__mmask16>((1u << (width - x)) - 1));
    x = width;
  }
  *run = _mm512_cvtsi512_si32(carry);
  return x;
}

}  // namespace vamor
