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

// The terms of the 32 pixels x .. x + 31 (loads reach column x + 32),
// stored or (kAdd) added.
template <bool kAdd>
inline void RowTermGroup(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         const DirectionalTermRows& t, int x) {
  const __m256i c = Load32(row + x);
  PutTermPair32<kAdd>(t.h + x, AbsDiff32(c, Load32(row + x - 1)),
                      AbsDiff32(c, Load32(row + x + 1)));
  PutTermPair32<kAdd>(t.f + x, AbsDiff32(c, Load32(above + x - 1)),
                      AbsDiff32(c, Load32(below + x + 1)));
  PutTermPair32<kAdd>(t.v + x, AbsDiff32(c, Load32(above + x)), AbsDiff32(c, Load32(below + x)));
  PutTermPair32<kAdd>(t.r + x, AbsDiff32(c, Load32(below + x - 1)),
                      AbsDiff32(c, Load32(above + x + 1)));
}

// DirectionalRowTerms from x on, 32 pixels at a time while the loads reach
// no further than column width - 1, stored or (kAdd) added; returns the
// first x not done. The stored form ends with a group that ends at column
// width - 2, storing some terms before it again: the same values.
template <bool kAdd>
int RowTermsOf(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
               const DirectionalTermRows& rows, int x) {
  // A copy of the row pointers: the vector stores may alias the caller's
  // struct, which would make every group load them again.
  const DirectionalTermRows t = rows;
  for (; x + 32 <= width - 1; x += 32) RowTermGroup<kAdd>(above, row, below, t, x);
  if (!kAdd && x < width - 1 && width - 33 >= 1) {
    RowTermGroup<kAdd>(above, row, below, t, width - 33);
    x = width - 1;
  }
  return x;
}

// Sixteen 16-bit lanes set from lane `skip` on (0 <= skip <= 16).
inline __m256i LanesFrom(int skip) {
  static const int16_t kLanes[32] = {0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,
                                     0,  0,  0,  0,  0,  -1, -1, -1, -1, -1, -1,
                                     -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  return Load32(kLanes + 16 - skip);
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

// AddTermDifference from x on, sixteen columns at a time; returns the first
// x not done. A last group ends at column width - 2 with the columns before
// x masked out, so no column gets its change twice.
int TermDifferenceAvx2(int width, const DirectionalTermRows& entering,
                       const DirectionalTermRows& leaving, NarrowDirectionalSums* columns, int x) {
  // Copies of the row pointers, for the same reason as in RowTermsOf.
  const DirectionalTermRows in = entering, out = leaving;
  auto add = [](__m256i* at, __m128i pair) {
    _mm256_storeu_si256(at, _mm256_add_epi32(Load32(at), _mm256_cvtepi16_epi32(pair)));
  };
  // Columns from x + skip on of the group at x.
  auto group = [&](int x, int skip) {
    __m256i dh = _mm256_sub_epi16(Load32(in.h + x), Load32(out.h + x));
    __m256i df = _mm256_sub_epi16(Load32(in.f + x), Load32(out.f + x));
    __m256i dv = _mm256_sub_epi16(Load32(in.v + x), Load32(out.v + x));
    __m256i dr = _mm256_sub_epi16(Load32(in.r + x), Load32(out.r + x));
    if (skip > 0) {
      const __m256i keep = LanesFrom(skip);
      dh = _mm256_and_si256(dh, keep), df = _mm256_and_si256(df, keep);
      dv = _mm256_and_si256(dv, keep), dr = _mm256_and_si256(dr, keep);
    }
    // The same interleaving within each 128-bit half: the low half holds
    // columns x .. x + 7, the high half x + 8 .. x + 15.
    const __m256i hfLo = _mm256_unpacklo_epi16(dh, df), hfHi = _mm256_unpackhi_epi16(dh, df);
    const __m256i vrLo = _mm256_unpacklo_epi16(dv, dr), vrHi = _mm256_unpackhi_epi16(dv, dr);
    const __m256i pairs[4] = {_mm256_unpacklo_epi32(hfLo, vrLo), _mm256_unpackhi_epi32(hfLo, vrLo),
                              _mm256_unpacklo_epi32(hfHi, vrHi), _mm256_unpackhi_epi32(hfHi, vrHi)};
    __m256i* c = reinterpret_cast<__m256i*>(columns + x);
    for (int i = 0; i < 4; ++i) {
      add(c + i, _mm256_castsi256_si128(pairs[i]));
      add(c + 4 + i, _mm256_extracti128_si256(pairs[i], 1));
    }
  };
  for (; x + 16 <= width - 1; x += 16) group(x, 0);
  if (x < width - 1 && width - 17 >= 1) {
    group(width - 17, x - (width - 17));
    x = width - 1;
  }
  return x;
}

// SweepQuadsSse2 with two columns per register. Each pair's changes are
// summed within the register first, so the running total still waits for a
// single 128-bit addition per four columns and no lane crossing lies on it.
void SweepQuadsAvx2(int width, const NarrowDirectionalSums* columns, int reach,
                    NarrowDirectionalSums* out) {
  const __m128i* c = reinterpret_cast<const __m128i*>(columns);
  __m128i run = _mm_setzero_si128();
  for (int j = 0; j < reach; ++j) run = _mm_add_epi32(run, Load(c + j));
  // The changes of columns x and x + 1: entering minus leaving column.
  auto change2 = [&](int x) {
    return _mm256_sub_epi32(Load32(c + x + reach), Load32(c + x - reach - 1));
  };
  auto shiftUp = [](__m256i v) { return _mm256_permute2x128_si256(v, v, 0x08); };
  auto highToBoth = [](__m256i v) { return _mm256_permute2x128_si256(v, v, 0x11); };
  int x = 0;
  for (; x + 4 <= width; x += 4) {
    // [d0, d0 + d1] and [d2, d2 + d3].
    const __m256i a = change2(x), b = change2(x + 2);
    const __m256i pa = _mm256_add_epi32(a, shiftUp(a));
    const __m256i pb = _mm256_add_epi32(_mm256_add_epi32(b, shiftUp(b)), highToBoth(pa));
    const __m256i r = _mm256_broadcastsi128_si256(run);
    __m256i* o = reinterpret_cast<__m256i*>(out + x);
    _mm256_storeu_si256(o, _mm256_add_epi32(r, pa));
    _mm256_storeu_si256(o + 1, _mm256_add_epi32(r, pb));
    run = _mm_add_epi32(run, _mm256_extracti128_si256(pb, 1));
  }
  __m128i* o1 = reinterpret_cast<__m128i*>(out);
  for (; x < width; ++x) {
    run = _mm_add_epi32(run, _mm_sub_epi32(Load(c + x + reach), Load(c + x - reach - 1)));
    _mm_storeu_si128(o1 + x, run);
  }
}

}  // namespace vamor
