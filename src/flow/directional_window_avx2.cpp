// The directional terms and window column updates of the flow estimate 32
// and eight pixels at a time with AVX2.
#include "core/simd_avx2.h"
#include "flow/flow_kernels.h"

namespace vamor {
namespace {

inline __m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline __m256i Load32(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
inline __m256i AbsDiff32(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
}
// out[0..31] = d1 + d2 widened to 16 bits, in pixel order, or added to
// out[0..31] with kAdd.
template <bool kAdd>
inline void PutTermPair32(int16_t* out, __m256i d1, __m256i d2) {
  __m256i lo = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(d1)),
                                _mm256_cvtepu8_epi16(_mm256_castsi256_si128(d2)));
  __m256i hi = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(d1, 1)),
                                _mm256_cvtepu8_epi16(_mm256_extracti128_si256(d2, 1)));
  __m256i* o = reinterpret_cast<__m256i*>(out);
  if (kAdd) {
    lo = _mm256_add_epi16(lo, _mm256_loadu_si256(o));
    hi = _mm256_add_epi16(hi, _mm256_loadu_si256(o + 1));
  }
  _mm256_storeu_si256(o, lo);
  _mm256_storeu_si256(o + 1, hi);
}

// DirectionalRowTerms from x on, 32 pixels at a time while the loads reach
// no further than column width - 1, stored or (kAdd) added; returns the
// first x not done.
template <bool kAdd>
int RowTermsOf(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
               const DirectionalTermRows& t, int x) {
  for (; x + 32 <= width - 1; x += 32) {
    const __m256i c = Load32(row + x);
    PutTermPair32<kAdd>(t.h + x, AbsDiff32(c, Load32(row + x - 1)),
                        AbsDiff32(c, Load32(row + x + 1)));
    PutTermPair32<kAdd>(t.f + x, AbsDiff32(c, Load32(above + x - 1)),
                        AbsDiff32(c, Load32(below + x + 1)));
    PutTermPair32<kAdd>(t.v + x, AbsDiff32(c, Load32(above + x)), AbsDiff32(c, Load32(below + x)));
    PutTermPair32<kAdd>(t.r + x, AbsDiff32(c, Load32(below + x - 1)),
                        AbsDiff32(c, Load32(above + x + 1)));
  }
  return x;
}

// a[0..7] - b[0..7] in 32-bit lanes.
inline __m256i TermDiff8(const int16_t* a, const int16_t* b) {
  return _mm256_cvtepi16_epi32(_mm_sub_epi16(Load(a), Load(b)));
}

}  // namespace

int RowTermsAvx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                 const DirectionalTermRows& t, int x) {
  return RowTermsOf<false>(width, above, row, below, t, x);
}
int AddRowTermsAvx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                    const DirectionalTermRows& t, int x) {
  return RowTermsOf<true>(width, above, row, below, t, x);
}

// AddTermDifference from x on, eight columns at a time; returns the first x
// not done.
int TermDifferenceAvx2(int width, const DirectionalTermRows& in, const DirectionalTermRows& out,
                       NarrowDirectionalSums* columns, int x) {
  for (; x + 8 <= width - 1; x += 8) {
    const __m256i dh = TermDiff8(in.h + x, out.h + x), df = TermDiff8(in.f + x, out.f + x);
    const __m256i dv = TermDiff8(in.v + x, out.v + x), dr = TermDiff8(in.r + x, out.r + x);
    // Lanes (h f v r) per column: transpose the four rows of eight.
    const __m256i hf0 = _mm256_unpacklo_epi32(dh, df), hf1 = _mm256_unpackhi_epi32(dh, df);
    const __m256i vr0 = _mm256_unpacklo_epi32(dv, dr), vr1 = _mm256_unpackhi_epi32(dv, dr);
    const __m256i q0 = _mm256_unpacklo_epi64(hf0, vr0);  // column 0 | column 4
    const __m256i q1 = _mm256_unpackhi_epi64(hf0, vr0);
    const __m256i q2 = _mm256_unpacklo_epi64(hf1, vr1);  // column 2 | column 6
    const __m256i q3 = _mm256_unpackhi_epi64(hf1, vr1);
    __m256i* c = reinterpret_cast<__m256i*>(columns + x);
    const __m256i c01 = _mm256_permute2x128_si256(q0, q1, 0x20);
    const __m256i c23 = _mm256_permute2x128_si256(q2, q3, 0x20);
    const __m256i c45 = _mm256_permute2x128_si256(q0, q1, 0x31);
    const __m256i c67 = _mm256_permute2x128_si256(q2, q3, 0x31);
    _mm256_storeu_si256(c, _mm256_add_epi32(Load32(c), c01));
    _mm256_storeu_si256(c + 1, _mm256_add_epi32(Load32(c + 1), c23));
    _mm256_storeu_si256(c + 2, _mm256_add_epi32(Load32(c + 2), c45));
    _mm256_storeu_si256(c + 3, _mm256_add_epi32(Load32(c + 3), c67));
  }
  return x;
}

}  // namespace vamor
