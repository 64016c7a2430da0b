// Four-direction grey variation of interior pixels and the square sliding
// window that sums it around every pixel of an image.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/simd.h"
#include "flow/flow.h"

namespace vamor {
namespace {

// Largest window sum for which the narrow (32-bit) window and estimator are
// used: 255 * 2^23 still fits a signed 32-bit integer.
constexpr int64_t kNarrowSumLimit = int64_t{1} << 23;

template <bool kSquared>
inline int64_t Term(int a, int b) {
  const int d = a - b;
  return kSquared ? static_cast<int64_t>(d) * d : (d < 0 ? -d : d);
}

template <bool kSquared>
inline DirectionalSums TermsAt(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                               int x) {
  const int c = row[x];
  return {Term<kSquared>(c, row[x - 1]) + Term<kSquared>(c, row[x + 1]),
          Term<kSquared>(c, above[x - 1]) + Term<kSquared>(c, below[x + 1]),
          Term<kSquared>(c, above[x]) + Term<kSquared>(c, below[x]),
          Term<kSquared>(c, below[x - 1]) + Term<kSquared>(c, above[x + 1])};
}

// Adds (sign 1) or subtracts (sign -1) the terms of columns 1..width-2 of one
// row into the column accumulators, one pixel at a time: the form for squared
// differences and for 64-bit sums.
template <bool kSquared, typename T>
void AccumulateRow(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                   int sign, DirectionalSumsOf<T>* columns) {
  for (int x = 1; x <= width - 2; ++x) {
    const DirectionalSums t = TermsAt<kSquared>(above, row, below, x);
    DirectionalSumsOf<T>& a = columns[x];
    if (sign > 0) {
      a.h += static_cast<T>(t.h), a.f += static_cast<T>(t.f);
      a.v += static_cast<T>(t.v), a.r += static_cast<T>(t.r);
    } else {
      a.h -= static_cast<T>(t.h), a.f -= static_cast<T>(t.f);
      a.v -= static_cast<T>(t.v), a.r -= static_cast<T>(t.r);
    }
  }
}

#ifdef VAMOR_SSE2
inline __m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}
inline __m128i AbsDiffU8(__m128i a, __m128i b) {
  return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
}
// out[0..15] = d1 + d2, widened to 16 bits.
inline void StoreTermPair(int16_t* out, __m128i d1, __m128i d2) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(d1, zero), _mm_unpacklo_epi8(d2, zero));
  const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(d1, zero), _mm_unpackhi_epi8(d2, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8), hi);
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
#endif

#ifdef VAMOR_AVX2_DISPATCH
VAMOR_TARGET_AVX2 inline __m256i Load32(const void* p) {
  return _mm256_loadu_si256(static_cast<const __m256i*>(p));
}
VAMOR_TARGET_AVX2 inline __m256i AbsDiff32(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_max_epu8(a, b), _mm256_min_epu8(a, b));
}
// out[0..31] = d1 + d2 widened to 16 bits, in pixel order.
VAMOR_TARGET_AVX2 inline void StoreTermPair32(int16_t* out, __m256i d1, __m256i d2) {
  const __m256i lo = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_castsi256_si128(d1)),
                                      _mm256_cvtepu8_epi16(_mm256_castsi256_si128(d2)));
  const __m256i hi = _mm256_add_epi16(_mm256_cvtepu8_epi16(_mm256_extracti128_si256(d1, 1)),
                                      _mm256_cvtepu8_epi16(_mm256_extracti128_si256(d2, 1)));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), lo);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16), hi);
}

// DirectionalRowTerms from x on, 32 pixels at a time while the loads reach
// no further than column width - 1; returns the first x not done.
VAMOR_TARGET_AVX2 int RowTermsAvx2(int width, const uint8_t* above, const uint8_t* row,
                                   const uint8_t* below, const DirectionalTermRows& t, int x) {
  for (; x + 32 <= width - 1; x += 32) {
    const __m256i c = Load32(row + x);
    StoreTermPair32(t.h + x, AbsDiff32(c, Load32(row + x - 1)), AbsDiff32(c, Load32(row + x + 1)));
    StoreTermPair32(t.f + x, AbsDiff32(c, Load32(above + x - 1)),
                    AbsDiff32(c, Load32(below + x + 1)));
    StoreTermPair32(t.v + x, AbsDiff32(c, Load32(above + x)), AbsDiff32(c, Load32(below + x)));
    StoreTermPair32(t.r + x, AbsDiff32(c, Load32(below + x - 1)),
                    AbsDiff32(c, Load32(above + x + 1)));
  }
  return x;
}

// a[0..7] - b[0..7] in 32-bit lanes.
VAMOR_TARGET_AVX2 inline __m256i TermDiff8(const int16_t* a, const int16_t* b) {
  return _mm256_cvtepi16_epi32(_mm_sub_epi16(Load(a), Load(b)));
}

// AddTermDifference from x on, eight columns at a time; returns the first x
// not done.
VAMOR_TARGET_AVX2 int TermDifferenceAvx2(int width, const DirectionalTermRows& in,
                                         const DirectionalTermRows& out,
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
#endif

// columns[x] += entering terms - leaving terms, x = 1..width-2.
void AddTermDifference(int width, const DirectionalTermRows& in, const DirectionalTermRows& out,
                       NarrowDirectionalSums* columns) {
  int x = 1;
#ifdef VAMOR_AVX2_DISPATCH
  if (CpuHasAvx2()) x = TermDifferenceAvx2(width, in, out, columns, x);
#endif
#ifdef VAMOR_SSE2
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
#endif
  for (; x <= width - 2; ++x) {
    NarrowDirectionalSums& a = columns[x];
    a.h += in.h[x] - out.h[x], a.f += in.f[x] - out.f[x];
    a.v += in.v[x] - out.v[x], a.r += in.r[x] - out.r[x];
  }
}

template <typename T>
inline void AddQuad(DirectionalSumsOf<T>* a, const DirectionalSumsOf<T>& b,
                    const DirectionalSumsOf<T>& c) {
  a->h += b.h - c.h, a->f += b.f - c.f, a->v += b.v - c.v, a->r += b.r - c.r;
}

}  // namespace

DirectionalSums PixelDirectionalSums(const RowImage image, int x, int y, bool squared) {
  return squared ? TermsAt<true>(image[y - 1], image[y], image[y + 1], x)
                 : TermsAt<false>(image[y - 1], image[y], image[y + 1], x);
}

void DirectionalRowTerms(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         const DirectionalTermRows& t) {
  if (width <= 0) return;
  t.h[0] = t.f[0] = t.v[0] = t.r[0] = 0;
  t.h[width - 1] = t.f[width - 1] = t.v[width - 1] = t.r[width - 1] = 0;
  int x = 1;
#ifdef VAMOR_AVX2_DISPATCH
  if (CpuHasAvx2()) x = RowTermsAvx2(width, above, row, below, t, x);
#endif
#ifdef VAMOR_SSE2
  // Sixteen pixels at a time; the loads reach column x + 16 <= width - 1.
  for (; x + 16 <= width - 1; x += 16) {
    const __m128i c = Load(row + x);
    StoreTermPair(t.h + x, AbsDiffU8(c, Load(row + x - 1)), AbsDiffU8(c, Load(row + x + 1)));
    StoreTermPair(t.f + x, AbsDiffU8(c, Load(above + x - 1)), AbsDiffU8(c, Load(below + x + 1)));
    StoreTermPair(t.v + x, AbsDiffU8(c, Load(above + x)), AbsDiffU8(c, Load(below + x)));
    StoreTermPair(t.r + x, AbsDiffU8(c, Load(below + x - 1)), AbsDiffU8(c, Load(above + x + 1)));
  }
#endif
  for (; x <= width - 2; ++x) {
    const DirectionalSums s = TermsAt<false>(above, row, below, x);
    t.h[x] = static_cast<int16_t>(s.h), t.f[x] = static_cast<int16_t>(s.f);
    t.v[x] = static_cast<int16_t>(s.v), t.r[x] = static_cast<int16_t>(s.r);
  }
}

bool DirectionalWindowFitsInt32(int width, int height, int radius, bool squared) {
  if (squared) return false;
  const int64_t side = 2 * static_cast<int64_t>(std::max(radius, 0)) + 1;
  const int64_t rows = std::min<int64_t>(side, std::max(height - 2, 0));
  const int64_t cols = std::min<int64_t>(side, std::max(width - 2, 0));
  return 510 * rows * cols < kNarrowSumLimit;
}

template <typename T>
BasicSlidingDirectionalWindow<T>::BasicSlidingDirectionalWindow(int width, int height,
                                                                const RowImage source, int radius,
                                                                bool squared)
    : width_(width),
      height_(height),
      source_(source),
      // A window reaching past every border holds the whole interior either way.
      radius_(std::min(std::max(radius, 0), std::max(width, height))),
      sweepRadius_(std::min(radius_, std::max(width, 0))),
      squared_(squared),
      ringRows_(std::max(1, std::min(2 * radius_ + 4, height))),
      ring_(static_cast<size_t>(ringRows_) * static_cast<size_t>(std::max(width, 0))),
      columns_(static_cast<size_t>(std::max(width, 0) + 2 * sweepRadius_ + 1),
               DirectionalSumsOf<T>{0, 0, 0, 0}),
      // Rows m - 2R - 1 .. m are alive together.
      termRows_(std::max(1, std::min(2 * radius_ + 2, height))),
      terms_(std::is_same<T, int32_t>::value && !squared
                 ? 4 * static_cast<size_t>(termRows_ + 1) * static_cast<size_t>(std::max(width, 0))
                 : 0) {}

template <typename T>
void BasicSlidingDirectionalWindow<T>::UpdateColumns(int entering, int leaving) {
  DirectionalSumsOf<T>* columns = columns_.data() + sweepRadius_ + 1;
  if (terms_.empty()) {
    // Rows m - 1..m + 1 of each row m are still in the ring.
    for (int sign : {1, -1}) {
      const int m = sign > 0 ? entering : leaving;
      if (m < 0) continue;
      if (squared_) {
        AccumulateRow<true>(width_, RingRow(m - 1), RingRow(m), RingRow(m + 1), sign, columns);
      } else {
        AccumulateRow<false>(width_, RingRow(m - 1), RingRow(m), RingRow(m + 1), sign, columns);
      }
    }
    return;
  }
  if constexpr (std::is_same<T, int32_t>::value) {
    const size_t w = static_cast<size_t>(width_);
    auto slot = [&](int m) {
      int16_t* t = terms_.data() + 4 * w * static_cast<size_t>(m >= 0 ? m % termRows_ : termRows_);
      return DirectionalTermRows{t, t + w, t + 2 * w, t + 3 * w};
    };
    const DirectionalTermRows in = slot(entering);
    if (entering >= 0) {
      DirectionalRowTerms(width_, RingRow(entering - 1), RingRow(entering), RingRow(entering + 1),
                          in);
    }
    AddTermDifference(width_, in, slot(leaving), columns);
  }
}

template <typename T>
bool BasicSlidingDirectionalWindow<T>::NextRow(int* y, DirectionalSumsOf<T>* sums) {
  const int r = radius_;
  while (step_ <= height_ + r) {
    const int k = step_++;
    if (k < height_ && width_ > 0) {
      std::memcpy(ring_.data() + static_cast<size_t>(k % ringRows_) * width_, source_[k],
                  static_cast<size_t>(width_));
    }
    const int m = k - 1;
    const int entering = m >= 1 && m <= height_ - 2 ? m : -1;
    const int out = k - r - 1;
    // Row q left the vertical window; the ring still holds rows q-1..q+1.
    const int q = out - r - 1;
    const int leaving = out >= 0 && q >= 1 ? q : -1;
    if (entering >= 0 || leaving >= 0) UpdateColumns(entering, leaving);
    if (out < 0) continue;
    // Column j is padded[j + rs + 1]; the zero padding stands for the
    // columns beyond the border, so pixel x's total is the total of pixel
    // x - 1 plus padded[x + 2rs + 1] minus padded[x].
    const int rs = sweepRadius_;
    const DirectionalSumsOf<T>* padded = columns_.data();
    DirectionalSumsOf<T> run{0, 0, 0, 0};
    const DirectionalSumsOf<T> none{0, 0, 0, 0};
    for (int j = 0; j < std::min(rs, width_); ++j) AddQuad(&run, padded[j + rs + 1], none);
    for (int x = 0; x < width_; ++x) {
      AddQuad(&run, padded[x + 2 * rs + 1], padded[x]);
      sums[x] = run;
    }
    *y = out;
    return true;
  }
  return false;
}

template class BasicSlidingDirectionalWindow<int32_t>;
template class BasicSlidingDirectionalWindow<int64_t>;

}  // namespace vamor
