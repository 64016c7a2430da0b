// The window engine's running totals four columns at a time with SSE2.
#include "core/simd_sse2.h"
#include "core/window_engine.h"

namespace vamor {

int SweepRowSse2(int width, const int32_t* padded, int span, int32_t* run, int32_t* out) {
  __m128i carry = _mm_set1_epi32(*run);
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    __m128i d = _mm_sub_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + x + span)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + x)));
    // Prefix sums of the four differences; the total so far is added last,
    // so that only that one addition waits for the group before.
    d = _mm_add_epi32(d, _mm_slli_si128(d, 4));
    d = _mm_add_epi32(d, _mm_slli_si128(d, 8));
    const __m128i total = _mm_shuffle_epi32(d, 0xFF);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_add_epi32(d, carry));
    carry = _mm_add_epi32(carry, total);
  }
  *run = _mm_cvtsi128_si32(carry);
  return x;
}

}  // namespace vamor
