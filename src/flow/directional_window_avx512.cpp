// The directional terms, window column updates and running totals of the
// flow estimate 64, 32 and eight columns at a time with AVX-512. The term
// kernels end the row with one group under a mask unless fewer than eight
// pixels are left; the column updates leave the end of the row to the AVX2
// forms.
#include <cstdint>

#include "core/simd_avx512.h"
#include "flow/flow_kernels.h"

namespace vamor {
namespace {

inline __m512i Load64(const void* p) {
  return _mm512_loadu_si512(p);
}
// The bytes of `keep` only, the others 0; nothing is read where the mask is
// clear.
inline __m512i Load64(const void* p, __mmask64 keep) {
  return _mm512_maskz_loadu_epi8(keep, p);
}
inline __m512i AbsDiff64(__m512i a, __m512i b) {
  return _mm512_sub_epi8(_mm512_max_epu8(a, b), _mm512_min_epu8(a, b));
}
// out[i] = d1[i] + d2[i] widened to 16 bits, in pixel order, or added to
// out[i] with kAdd, for the pixels i of `keep` (all 64 in a whole group).
template <bool kAdd>
inline void PutTermPair64(int16_t* out, __m512i d1, __m512i d2, __mmask64 keep) {
  const auto keepLo = static_cast<__mmask32>(keep);
  const auto keepHi = static_cast<__mmask32>(keep >> 32);
  __m512i lo = _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_castsi512_si256(d1)),
                                _mm512_cvtepu8_epi16(_mm512_castsi512_si256(d2)));
  __m512i hi = _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(d1, 1)),
                                _mm512_cvtepu8_epi16(_mm512_extracti64x4_epi64(d2, 1)));
  if (kAdd) {
    lo = _mm512_add_epi16(lo, _mm512_maskz_loadu_epi16(keepLo, out));
    hi = _mm512_add_epi16(hi, _mm512_maskz_loadu_epi16(keepHi, out + 32));
  }
  _mm512_mask_storeu_epi16(out, keepLo, lo);
  _mm512_mask_storeu_epi16(out + 32, keepHi, hi);
}

// The terms of the pixels x + i of `keep`, stored or (kAdd) added; the loads
// reach columns x - 1 + i .. x + 1 + i of those pixels only.
template <bool kAdd>
inline void RowTermGroup(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         const DirectionalTermRows& t, int x, __mmask64 keep) {
  const __m512i c = Load64(row + x, keep);
  auto diff = [&](const uint8_t* p) { return AbsDiff64(c, Load64(p, keep)); };
  PutTermPair64<kAdd>(t.h + x, diff(row + x - 1), diff(row + x + 1), keep);
  PutTermPair64<kAdd>(t.f + x, diff(above + x - 1), diff(below + x + 1), keep);
  PutTermPair64<kAdd>(t.v + x, diff(above + x), diff(below + x), keep);
  PutTermPair64<kAdd>(t.r + x, diff(below + x - 1), diff(above + x + 1), keep);
}

// DirectionalRowTerms from x on, 64 pixels at a time, and the rest of the
// row, x .. width - 2, as one group under a mask when it has at least eight
// pixels (fewer cost less one by one); returns the first x not done.
template <bool kAdd>
int RowTermsOf(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
               const DirectionalTermRows& rows, int x) {
  // A copy of the row pointers: the vector stores may alias the caller's
  // struct, which would make every group load them again.
  const DirectionalTermRows t = rows;
  for (; x + 64 <= width - 1; x += 64) RowTermGroup<kAdd>(above, row, below, t, x, ~__mmask64{0});
  if (x + 8 <= width - 1) {
    const int left = width - 1 - x;  // 8 .. 63
    RowTermGroup<kAdd>(above, row, below, t, x, (__mmask64{1} << left) - 1);
    x = width - 1;
  }
  return x;
}

}  // namespace

int RowTermsAvx512(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                   const DirectionalTermRows& t, int x) {
  return RowTermsOf<false>(width, above, row, below, t, x);
}
int AddRowTermsAvx512(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                      const DirectionalTermRows& t, int x) {
  return RowTermsOf<true>(width, above, row, below, t, x);
}

// AddTermDifference from x on, 32 columns at a time; returns the first x not
// done. The differences are first put in an order in which the interleaving
// within 128-bit lanes leaves four whole columns in each 256-bit half: lanes
// 0 and 1 hold the column pairs 0, 4, 8, 12 and 2, 6, 10, 14 of the group,
// lanes 2 and 3 those sixteen columns on.
int TermDifferenceAvx512(int width, const DirectionalTermRows& entering,
                         const DirectionalTermRows& leaving, NarrowDirectionalSums* columns,
                         int x) {
  // Copies of the row pointers, for the same reason as in RowTermsOf.
  const DirectionalTermRows in = entering, out = leaving;
  const __m512i order = _mm512_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15);
  auto difference = [&](const int16_t* a, const int16_t* b) {
    return _mm512_permutexvar_epi32(order, _mm512_sub_epi16(Load64(a + x), Load64(b + x)));
  };
  auto add = [](__m512i* at, __m256i quads) {
    _mm512_storeu_si512(at, _mm512_add_epi32(Load64(at), _mm512_cvtepi16_epi32(quads)));
  };
  for (; x + 32 <= width - 1; x += 32) {
    const __m512i dh = difference(in.h, out.h), df = difference(in.f, out.f);
    const __m512i dv = difference(in.v, out.v), dr = difference(in.r, out.r);
    const __m512i hfLo = _mm512_unpacklo_epi16(dh, df), hfHi = _mm512_unpackhi_epi16(dh, df);
    const __m512i vrLo = _mm512_unpacklo_epi16(dv, dr), vrHi = _mm512_unpackhi_epi16(dv, dr);
    // Columns 4i .. 4i + 3 in the low half of quads[i], 16 + 4i .. 19 + 4i
    // in the high half.
    const __m512i quads[4] = {_mm512_unpacklo_epi32(hfLo, vrLo), _mm512_unpackhi_epi32(hfLo, vrLo),
                              _mm512_unpacklo_epi32(hfHi, vrHi), _mm512_unpackhi_epi32(hfHi, vrHi)};
    __m512i* c = reinterpret_cast<__m512i*>(columns + x);
    for (int i = 0; i < 4; ++i) {
      add(c + i, _mm512_castsi512_si256(quads[i]));
      add(c + 4 + i, _mm512_extracti64x4_epi64(quads[i], 1));
    }
  }
  return x;
}

// SweepQuadsAvx2 with four columns per register: the changes of eight
// columns summed within their two registers first, so that the running total
// waits for a single addition per eight columns.
void SweepQuadsAvx512(int width, const NarrowDirectionalSums* columns, int reach,
                      NarrowDirectionalSums* out) {
  const __m128i* c = reinterpret_cast<const __m128i*>(columns);
  __m128i first = _mm_setzero_si128();
  for (int j = 0; j < reach; ++j) first = _mm_add_epi32(first, _mm_loadu_si128(c + j));
  __m512i run = _mm512_broadcast_i32x4(first);
  const __m512i zero = _mm512_setzero_si512();
  // The changes of columns x .. x + 3: entering minus leaving column.
  auto change4 = [&](int x) {
    return _mm512_sub_epi32(Load64(c + x + reach), Load64(c + x - reach - 1));
  };
  // The sums of the changes up to each column of the four.
  auto partial = [&](__m512i d) {
    d = _mm512_add_epi32(d, _mm512_alignr_epi64(d, zero, 6));
    return _mm512_add_epi32(d, _mm512_alignr_epi64(d, zero, 4));
  };
  auto lastToAll = [](__m512i v) { return _mm512_shuffle_i32x4(v, v, 0xFF); };
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m512i pa = partial(change4(x));
    const __m512i pb = _mm512_add_epi32(partial(change4(x + 4)), lastToAll(pa));
    __m512i* o = reinterpret_cast<__m512i*>(out + x);
    _mm512_storeu_si512(o, _mm512_add_epi32(run, pa));
    _mm512_storeu_si512(o + 1, _mm512_add_epi32(run, pb));
    run = _mm512_add_epi32(run, lastToAll(pb));
  }
  __m128i total = _mm512_castsi512_si128(run);
  __m128i* o1 = reinterpret_cast<__m128i*>(out);
  for (; x < width; ++x) {
    total = _mm_add_epi32(
        total, _mm_sub_epi32(_mm_loadu_si128(c + x + reach), _mm_loadu_si128(c + x - reach - 1)));
    _mm_storeu_si128(o1 + x, total);
  }
}

}  // namespace vamor
