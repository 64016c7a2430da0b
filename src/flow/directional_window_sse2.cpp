// The directional terms and window column updates of the flow estimate
// sixteen and eight pixels at a time with SSE2.
#include "core/simd_sse2.h"
#include "flow/flow_kernels.h"

namespace vamor {
namespace {

inline __m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline __m128i AbsDiffU8(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}
// out[0..15] = d1 + d2, widened to 16 bits, or added to out[0..15] with kAdd.
template <bool kAdd>
inline void PutTermPair(int16_t* out, __m128i d1, __m128i d2) {
  const __m128i zero = _mm_setzero_si128();
  __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(d1, zero), _mm_unpacklo_epi8(d2, zero));
  __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(d1, zero), _mm_unpackhi_epi8(d2, zero));
  __m128i* o = reinterpret_cast<__m128i*>(out);
  if (kAdd) {
    lo = _mm_add_epi16(lo, _mm_loadu_si128(o));
    hi = _mm_add_epi16(hi, _mm_loadu_si128(o + 1));
  }
  _mm_storeu_si128(o, lo);
  _mm_storeu_si128(o + 1, hi);
}

// DirectionalRowTerms from x on, sixteen pixels at a time (the loads reach
// column x + 16 <= width - 1), stored or (kAdd) added.
template <bool kAdd>
int RowTermsOf(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
               const DirectionalTermRows& rows, int x) {
  // A copy of the row pointers: the vector stores may alias the caller's
  // struct, which would make every group load them again.
  const DirectionalTermRows t = rows;
  for (; x + 16 <= width - 1; x += 16) {
    const __m128i c = Load(row + x);
    PutTermPair<kAdd>(t.h + x, AbsDiffU8(c, Load(row + x - 1)), AbsDiffU8(c, Load(row + x + 1)));
    PutTermPair<kAdd>(t.f + x, AbsDiffU8(c, Load(above + x - 1)),
                      AbsDiffU8(c, Load(below + x + 1)));
    PutTermPair<kAdd>(t.v + x, AbsDiffU8(c, Load(above + x)), AbsDiffU8(c, Load(below + x)));
    PutTermPair<kAdd>(t.r + x, AbsDiffU8(c, Load(below + x - 1)),
                      AbsDiffU8(c, Load(above + x + 1)));
  }
  return x;
}

// Adds the two pixels' quads of 16-bit values in q (h f v r h f v r),
// sign-extended, to the 32-bit accumulators a[0] and a[1].
inline void AddQuadPair(__m128i q, NarrowDirectionalSums* a) {
  __m128i* p = reinterpret_cast<__m128i*>(a);
  const __m128i first = _mm_srai_epi32(_mm_unpacklo_epi16(q, q), 16);
  const __m128i second = _mm_srai_epi32(_mm_unpackhi_epi16(q, q), 16);
  _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), first));
  _mm_storeu_si128(p + 1, _mm_add_epi32(_mm_loadu_si128(p + 1), second));
}

}  // namespace

int RowTermsSse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                 const DirectionalTermRows& t, int x) {
  return RowTermsOf<false>(width, above, row, below, t, x);
}
int AddRowTermsSse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                    const DirectionalTermRows& t, int x) {
  return RowTermsOf<true>(width, above, row, below, t, x);
}

int TermDifferenceSse2(int width, const DirectionalTermRows& entering,
                       const DirectionalTermRows& leaving, NarrowDirectionalSums* columns, int x) {
  // Copies of the row pointers, for the same reason as in RowTermsOf.
  const DirectionalTermRows in = entering, out = leaving;
  for (; x + 8 <= width - 1; x += 8) {
    const __m128i dh = _mm_sub_epi16(Load(in.h + x), Load(out.h + x));
    const __m128i df = _mm_sub_epi16(Load(in.f + x), Load(out.f + x));
    const __m128i dv = _mm_sub_epi16(Load(in.v + x), Load(out.v + x));
    const __m128i dr = _mm_sub_epi16(Load(in.r + x), Load(out.r + x));
    const __m128i hfLo = _mm_unpacklo_epi16(dh, df), hfHi = _mm_unpackhi_epi16(dh, df);
    const __m128i vrLo = _mm_unpacklo_epi16(dv, dr), vrHi = _mm_unpackhi_epi16(dv, dr);
    AddQuadPair(_mm_unpacklo_epi32(hfLo, vrLo), columns + x);
    AddQuadPair(_mm_unpackhi_epi32(hfLo, vrLo), columns + x + 2);
    AddQuadPair(_mm_unpacklo_epi32(hfHi, vrHi), columns + x + 4);
    AddQuadPair(_mm_unpackhi_epi32(hfHi, vrHi), columns + x + 6);
  }
  return x;
}

void SweepQuadsSse2(int width, const NarrowDirectionalSums* columns, int reach,
                    NarrowDirectionalSums* out) {
  const __m128i* c = reinterpret_cast<const __m128i*>(columns);
  __m128i run = _mm_setzero_si128();
  for (int j = 0; j < reach; ++j) run = _mm_add_epi32(run, _mm_loadu_si128(c + j));
  // Per column the entering column added and the leaving one taken away, two
  // columns at a time so that the running total waits for one addition per
  // pair.
  __m128i* o = reinterpret_cast<__m128i*>(out);
  auto change = [&](int x) {
    return _mm_sub_epi32(_mm_loadu_si128(c + x + reach), _mm_loadu_si128(c + x - reach - 1));
  };
  int x = 0;
  for (; x + 2 <= width; x += 2) {
    const __m128i d0 = change(x), d1 = change(x + 1);
    _mm_storeu_si128(o + x, _mm_add_epi32(run, d0));
    run = _mm_add_epi32(run, _mm_add_epi32(d0, d1));
    _mm_storeu_si128(o + x + 1, run);
  }
  if (x < width) _mm_storeu_si128(o + x, _mm_add_epi32(run, change(x)));
}

}  // namespace vamor
