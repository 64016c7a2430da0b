// The orientation spread around a minutia sixteen mask pixels at a time with
// SSE2.
#include "core/simd_sse2.h"
#include "minutiae/minutiae_kernels.h"

namespace vamor {
namespace {}  // namespace

void OrientationSpreadSumsSse2(const uint8_t* const* mask, int top, int bottom, int left, int right,
                               int centre, int64_t* sum, int64_t* count) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low7 = _mm_set1_epi8(127);
  const __m128i centreLanes = _mm_set1_epi16(static_cast<int16_t>(centre));
  const __m128i half = _mm_set1_epi16(120);
  const __m128i ones = _mm_set1_epi16(1);
  __m128i sums = zero;     // 32-bit lanes
  __m128i counted = zero;  // 8-bit lanes, at most one a group
  int64_t n = 0;
  int groups = 0;
  for (int r = top; r <= bottom; ++r) {
    const uint8_t* row = mask[r];
    for (int k = left; k <= right; k += 16) {
      // The last group ends at the window's right column; its lanes before k
      // belong to the group before.
      const int g = k + 16 <= right + 1 ? k : right + 1 - 16;
      const __m128i before = LanesBelow(k - g);
      const __m128i o =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + g)), low7);
      // Cells with an orientation, not counted by the group before.
      const __m128i valid =
          _mm_andnot_si128(_mm_or_si128(before, _mm_cmpeq_epi8(o, low7)), _mm_set1_epi8(-1));
      counted = _mm_sub_epi8(counted, valid);
      __m128i diff[2];
      for (int h = 0; h < 2; ++h) {
        const __m128i v = h == 0 ? _mm_unpacklo_epi8(o, zero) : _mm_unpackhi_epi8(o, zero);
        const __m128i d = _mm_sub_epi16(v, centreLanes);
        const __m128i a = _mm_max_epi16(d, _mm_sub_epi16(zero, d));
        // |o - centre| folded: 120 - d where that is the smaller.
        diff[h] = _mm_min_epi16(a, _mm_sub_epi16(half, a));
      }
      diff[0] = _mm_and_si128(diff[0], _mm_unpacklo_epi8(valid, valid));
      diff[1] = _mm_and_si128(diff[1], _mm_unpackhi_epi8(valid, valid));
      sums = _mm_add_epi32(sums, _mm_madd_epi16(_mm_add_epi16(diff[0], diff[1]), ones));
      if (++groups == 255) {
        // The byte counts are folded before they can overflow.
        n += ByteSum(counted);
        counted = zero;
        groups = 0;
      }
    }
  }
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
  *sum = int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
  *count = n + ByteSum(counted);
}

}  // namespace vamor
