// The singular strength of sixteen pixels of a row at a time with SSE2.
#include "core/simd_sse2.h"
#include "flow/flow_kernels.h"

namespace vamor {
namespace {

// Strengths of columns x .. x + 15, in the plain rule's arithmetic: the
// orientations are the low seven bits, their difference d = |c - o| becomes
// 120 - d above 60 (signed bytes hold both), neighbours without an
// orientation add nothing, and a centre without one scores 0.
inline void Group(const uint8_t* const* rows, int x, int32_t* strength) {
  const __m128i low7 = _mm_set1_epi8(127);
  const __m128i none = _mm_set1_epi8(127);
  const __m128i sixty = _mm_set1_epi8(60);
  const __m128i turn = _mm_set1_epi8(120);
  const __m128i zero = _mm_setzero_si128();
  const __m128i c =
      _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2] + x)), low7);
  __m128i lo = zero, hi = zero;  // 16-bit sums of columns x .. x + 7, x + 8 .. x + 15
  for (int dy = 0; dy < 5; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const __m128i o =
          _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[dy] + x + dx)), low7);
      const __m128i d = _mm_or_si128(_mm_subs_epu8(c, o), _mm_subs_epu8(o, c));
      const __m128i e = Pick(d, _mm_sub_epi8(turn, d), _mm_cmpgt_epi8(d, sixty));
      const __m128i counted = _mm_andnot_si128(_mm_cmpeq_epi8(o, none), e);
      const __m128i sign = _mm_cmpgt_epi8(zero, counted);
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(counted, sign));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(counted, sign));
    }
  }
  const __m128i centreNone = _mm_cmpeq_epi8(c, none);
  lo = _mm_andnot_si128(_mm_unpacklo_epi8(centreNone, centreNone), lo);
  hi = _mm_andnot_si128(_mm_unpackhi_epi8(centreNone, centreNone), hi);
  // Sign-extended to 32 bits by duplicating and shifting.
  __m128i* out = reinterpret_cast<__m128i*>(strength);
  _mm_storeu_si128(out, _mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16));
  _mm_storeu_si128(out + 1, _mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16));
  _mm_storeu_si128(out + 2, _mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16));
  _mm_storeu_si128(out + 3, _mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16));
}

}  // namespace

int SingularStrengthsSse2(const uint8_t* const* rows, int x, int n, int32_t* strength) {
  if (n < 16) return 0;
  int i = 0;
  for (; i + 16 <= n; i += 16) Group(rows, x + i, strength + i);
  if (i < n) Group(rows, x + n - 16, strength + n - 16);
  return n;
}

}  // namespace vamor
