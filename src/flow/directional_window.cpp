// Four-direction grey variation of interior pixels and the square sliding
// window that sums it around every pixel of an image.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "core/simd.h"
#include "flow/flow.h"
#include "flow/flow_kernels.h"

namespace vamor {
namespace {

// Largest window sum for which the narrow (32-bit) window and estimator are
// used: 255 * 2^23 still fits a signed 32-bit integer.
constexpr int64_t kNarrowSumLimit = int64_t{1} << 23;

// The variation between two grey values: the absolute difference, at most 255, or its square, at
// most 65025.
template <bool kSquared>
inline int64_t Term(int a, int b) {
  const int d = a - b;
  return kSquared ? static_cast<int64_t>(d) * d : (d < 0 ? -d : d);
}

// Each direction compares the centre with its two opposite neighbours, so a plain sum reaches at
// most 510 and a squared one 130050. With centre 100, left 90 and right 130, h is 10 + 30 = 40, or
// 100 + 900 = 1000 squared. The reads at x - 1 and x + 1 and in both adjacent rows restrict this
// to interior pixels.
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

// columns[x] += entering terms - leaving terms, x = 1..width-2.
void AddTermDifference(int width, const DirectionalTermRows& in, const DirectionalTermRows& out,
                       NarrowDirectionalSums* columns) {
  // x is the first column still to be done. Each kernel takes it and returns where it stopped, so
  // narrower kernels and finally the plain loop pick up the remainder.
  int x = 1;
  const SimdLevel simd = ActiveSimdLevel();
  if constexpr (kAvx512Forms) {
    if (simd >= SimdLevel::Avx512) x = TermDifferenceAvx512(width, in, out, columns, x);
  }
  if constexpr (kAvx2Forms) {
    if (simd >= SimdLevel::Avx2) x = TermDifferenceAvx2(width, in, out, columns, x);
  }
  if constexpr (kSse2Forms) {
    if (simd != SimdLevel::Plain) x = TermDifferenceSse2(width, in, out, columns, x);
  }
  for (; x <= width - 2; ++x) {
    NarrowDirectionalSums& a = columns[x];
    // The 16-bit terms are promoted to int before subtracting, so a difference from -510 to 510
    // cannot wrap.
    a.h += in.h[x] - out.h[x], a.f += in.f[x] - out.f[x];
    a.v += in.v[x] - out.v[x], a.r += in.r[x] - out.r[x];
  }
}

// The terms of x = 1..width-2 stored into t's rows, or added to them with
// kAdd.
template <bool kAdd>
void InteriorRowTerms(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                      const DirectionalTermRows& t) {
  int x = 1;
  const SimdLevel simd = ActiveSimdLevel();
  if constexpr (kAvx512Forms) {
    if (simd >= SimdLevel::Avx512) {
      x = (kAdd ? AddRowTermsAvx512 : RowTermsAvx512)(width, above, row, below, t, x);
    }
  }
  if constexpr (kAvx2Forms) {
    if (simd >= SimdLevel::Avx2) {
      x = (kAdd ? AddRowTermsAvx2 : RowTermsAvx2)(width, above, row, below, t, x);
    }
  }
  if constexpr (kSse2Forms) {
    if (simd != SimdLevel::Plain) {
      x = (kAdd ? AddRowTermsSse2 : RowTermsSse2)(width, above, row, below, t, x);
    }
  }
  // The sum is cut back to 16 bits, so a caller may add at most 64 rows into one buffer: 64 * 510
  // = 32640 still fits, 65 rows could wrap.
  auto put = [](int16_t* out, int64_t term) {
    *out = static_cast<int16_t>(kAdd ? *out + term : term);
  };
  for (; x <= width - 2; ++x) {
    const DirectionalSums s = TermsAt<false>(above, row, below, x);
    put(t.h + x, s.h), put(t.f + x, s.f), put(t.v + x, s.v), put(t.r + x, s.r);
  }
}

}  // namespace

// The caller must pass an interior pixel, as no border check is made here.
DirectionalSums PixelDirectionalSums(const RowImage image, int x, int y, bool squared) {
  return squared ? TermsAt<true>(image[y - 1], image[y], image[y + 1], x)
                 : TermsAt<false>(image[y - 1], image[y], image[y + 1], x);
}

// Writes all width entries of the four rows, so a reused buffer needs no clearing. At width 1 both
// border writes hit the same entry.
void DirectionalRowTerms(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         const DirectionalTermRows& t) {
  if (width <= 0) return;
  t.h[0] = t.f[0] = t.v[0] = t.r[0] = 0;
  t.h[width - 1] = t.f[width - 1] = t.v[width - 1] = t.r[width - 1] = 0;
  InteriorRowTerms<false>(width, above, row, below, t);
}

// Leaves columns 0 and width - 1 untouched, so the caller must zero the totals before the first
// row, as BlockRowSums does.
void AddDirectionalRowTerms(int width, const uint8_t* above, const uint8_t* row,
                            const uint8_t* below, const DirectionalTermRows& t) {
  InteriorRowTerms<true>(width, above, row, below, t);
}

// Tests the worst case of 510 per interior pixel in the window. On a large image radius 63 passes,
// 127 * 127 * 510 = 8225790 being below 2^23 = 8388608, while radius 64 gives 8486910 and fails.
bool DirectionalWindowFitsInt32(int width, int height, int radius, bool squared) {
  if (squared) return false;
  // Widened before doubling, so a huge radius cannot overflow int.
  const int64_t side = 2 * static_cast<int64_t>(std::max(radius, 0)) + 1;
  const int64_t rows = std::min<int64_t>(side, std::max(height - 2, 0));
  const int64_t cols = std::min<int64_t>(side, std::max(width - 2, 0));
  return 510 * rows * cols < kNarrowSumLimit;
}

// The image ring spans the row above the leaving row through the newest row, which is 2R + 4 rows.
// Members are initialised in declaration order, so radius_ and narrow_ must be declared ahead of
// those sized from them.
template <typename T>
BasicSlidingDirectionalWindow<T>::BasicSlidingDirectionalWindow(int width, int height,
                                                                const RowImage source, int radius,
                                                                bool squared)
    : width_(width),
      height_(height),
      source_(source),
      // A window reaching past every border holds the whole interior either way.
      radius_(std::min(std::max(radius, 0), std::max(width, height))),
      squared_(squared),
      ring_(width, height, 2 * radius_ + 4),
      columns_(width, radius_),
      reach_(std::min(radius_, std::max(width, 0))),
      narrow_(std::is_same<T, int32_t>::value && !squared),
      // Rows m - 2R - 1 .. m are alive together.
      terms_(narrow_ ? 4 * std::max(width, 0) : 0, height, 2 * radius_ + 2),
      noTerms_(narrow_ ? 4 * static_cast<size_t>(std::max(width, 0)) : 0, 0) {}

template <typename T>
void BasicSlidingDirectionalWindow<T>::UpdateColumns(int entering, int leaving) {
  DirectionalSumsOf<T>* columns = columns_.columns();
  // This path stores no terms: a leaving row's terms are recomputed from the image rows, and being
  // identical to those added they cancel exactly.
  if (!narrow_) {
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
  // Compiled for 32-bit sums alone, because AddTermDifference takes narrow columns.
  if constexpr (std::is_same<T, int32_t>::value) {
    const size_t w = static_cast<size_t>(width_);
    // A negative row number selects the all-zero terms, so a missing entering or leaving row
    // changes nothing. Those zeros must never be written to.
    auto slot = [&](int m) {
      int16_t* t = m >= 0 ? terms_.Slot(m) : noTerms_.data();
      return DirectionalTermRows{t, t + w, t + 2 * w, t + 3 * w};
    };
    const DirectionalTermRows in = slot(entering);
    // Terms are computed once, on entry, and read back from their slot when the row leaves.
    if (entering >= 0) {
      DirectionalRowTerms(width_, RingRow(entering - 1), RingRow(entering), RingRow(entering + 1),
                          in);
    }
    AddTermDifference(width_, in, slot(leaving), columns);
  }
}

// Yields one output row per call, top to bottom. With R = 1 and height 5, steps 0 and 1 just fill
// the window, step 2 yields row 0, and step 5 yields row 3 after dropping row 1.
template <typename T>
bool BasicSlidingDirectionalWindow<T>::NextRow(int* y, DirectionalSumsOf<T>* sums) {
  const int r = radius_;
  while (step_ <= height_ + r) {
    const int k = step_++;
    if (k < height_ && width_ > 0) ring_.FillThrough(source_, k);
    // Terms of row m need row m + 1, so accumulation runs one row behind the filling.
    const int m = k - 1;
    const int entering = m >= 1 && m <= height_ - 2 ? m : -1;
    const int out = k - r - 1;
    // Row q left the vertical window; the ring still holds rows q-1..q+1.
    const int q = out - r - 1;
    // Row 0 never contributed terms, so it must not be subtracted. No upper check is needed, since
    // q stays at or below height - 2.
    const int leaving = out >= 0 && q >= 1 ? q : -1;
    if (entering >= 0 || leaving >= 0) UpdateColumns(entering, leaving);
    // The columns had to be updated first, even though no output row is due yet.
    if (out < 0) continue;
    if constexpr (kSse2Forms && std::is_same<T, int32_t>::value) {
      const SimdLevel simd = ActiveSimdLevel();
      if (simd != SimdLevel::Plain) {
        // Unlike the term kernels, a sweep covers the whole row, so the flag keeps a narrower one
        // from repeating it.
        bool done = false;
        if constexpr (kAvx512Forms) {
          if (simd >= SimdLevel::Avx512) {
            SweepQuadsAvx512(width_, columns_.columns(), reach_, sums);
            done = true;
          }
        }
        if constexpr (kAvx2Forms) {
          if (!done && simd >= SimdLevel::Avx2) {
            SweepQuadsAvx2(width_, columns_.columns(), reach_, sums);
            done = true;
          }
        }
        if (!done) SweepQuadsSse2(width_, columns_.columns(), reach_, sums);
        *y = out;
        return true;
      }
    }
    // The portable sweep serves 64-bit sums and the plain level.
    columns_.Sweep(sums);
    *y = out;
    return true;
  }
  return false;
}

// The member templates are defined in this source file, so other sources can link against just
// these two instantiations.
template class BasicSlidingDirectionalWindow<int32_t>;
template class BasicSlidingDirectionalWindow<int64_t>;

}  // namespace vamor
