// The clipped square window of running sums: for every pixel, the sum of a
// per-pixel value 0..255 over the pixels (x', y') of the image with
// |x' - x| <= R and |y' - y| <= R, and the mean over those pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "core/exact_divisor.h"
#include "core/row_ring.h"
#include "core/scratch_vector.h"
#include "core/simd.h"
#include "core/window_engine.h"

namespace vamor {

template <typename S>
struct BoxWindowRow;

// The vector forms of the window's means (box_window_sse2.cpp,
// box_window_avx2.cpp, box_window_avx512.cpp). Each works from column x in
// groups and returns the first column not done: the border means by the
// two-step division up to `end`, the interior means up to row.interiorEnd
// (the AVX-512 forms do all of them, the last group under a mask).
int BorderMeansSse2(const BoxWindowRow<int32_t>& row, int x, int end, uint8_t* out);
int BorderMeansAvx2(const BoxWindowRow<int32_t>& row, int x, int end, uint8_t* out);
int BorderMeansAvx512(const BoxWindowRow<int32_t>& row, int x, int end, uint8_t* out);
int InteriorMeansSse2(const BoxWindowRow<int32_t>& row, int x, uint8_t* out);
int InteriorMeansAvx2(const BoxWindowRow<int32_t>& row, int x, uint8_t* out);
int InteriorMeansAvx512(const BoxWindowRow<int32_t>& row, int x, uint8_t* out);
// column[x] += in[x] - out[x] from column x in groups, where in or out may be
// null (a row only entering or only leaving); returns the first column not
// done (the AVX-512 form does the whole row).
int ExchangeRowsSse2(int width, const uint8_t* in, const uint8_t* out, int32_t* column, int x);
int ExchangeRowsAvx2(int width, const uint8_t* in, const uint8_t* out, int32_t* column, int x);
int ExchangeRowsAvx512(int width, const uint8_t* in, const uint8_t* out, int32_t* column, int x);
// The same for the terms of RingBitPairs, the whole row.
int ExchangeBitPairsAvx512(int width, const uint8_t* in, const uint8_t* out, int32_t* column,
                           int x);

// The per-pixel term of a window that sums the bytes of the ring's rows
// themselves: the engine then adds and subtracts whole rows at a time.
struct RingBytes {
  int32_t operator()(int, int, const uint8_t* row, int x) const { return row[x]; }
  int32_t operator()(int, const uint8_t* row, int x) const { return row[x]; }
};

// The per-pixel term of a window that counts two flags of the ring's bytes in
// one sum: bit 0 adds 1 and bit 1 adds 2^16, so that while both counts stay
// below 2^15 the sum's low 16 bits hold the first and the bits above the
// second. The engine exchanges whole rows of these terms at a time.
struct RingBitPairs {
  int32_t operator()(int, int, const uint8_t* row, int x) const {
    return (row[x] & 1) | (row[x] & 2) << 15;
  }
};

// One output row of one window. S is the integer type of the sums: int32_t
// whenever every sum of values 0..255 stays below 2^31 (every image the
// library accepts), int64_t beyond.
template <typename S>
struct BoxWindowRow {
  const S* sum;               // sum[x]: the window sum around pixel (x, y)
  const int32_t* columnSpan;  // columns of the clipped window at x
  const ExactDivisor* columnDivisor;
  int32_t rowSpan;  // rows of the clipped window on this row
  ExactDivisor rowDivisor;
  // Columns interiorBegin .. interiorEnd - 1 have the full column span, so
  // their pixel count is one number, divided by interiorDivisor.
  int interiorBegin, interiorEnd;
  ExactDivisor interiorDivisor;
  // The other columns divide sum / rowSpan (below 2^columnBits) by their
  // span as (q * columnMultiplier[x]) >> columnShift, one shift for all,
  // when columnShift <= 31 keeps every multiplier within 32 bits.
  const uint32_t* columnMultiplier;
  int columnShift;

  // Pixels summed at x.
  int64_t Area(int x) const { return static_cast<int64_t>(rowSpan) * columnSpan[x]; }
  // The truncated mean at x: the sum over the clipped rows, then over the
  // clipped columns (floor(floor(s / a) / b) is floor(s / ab)), each by
  // multiplication.
  int64_t Mean(int x) const {
    if constexpr (std::is_same<S, int32_t>::value) {
      return columnDivisor[x].Divide(rowDivisor.Divide(static_cast<uint32_t>(sum[x])));
    } else {
      return sum[x] / Area(x);
    }
  }
  // out[x] = Mean(x) for the whole row.
  void Means(int width, uint8_t* out) const {
    int x = 0;
    if constexpr (std::is_same<S, int32_t>::value && kSse2Forms) {
      const SimdLevel simd = ActiveSimdLevel();
      if (simd != SimdLevel::Plain) {
        x = VectorBorderMeans(simd, 0, interiorBegin, out);
        for (; x < interiorBegin; ++x) out[x] = static_cast<uint8_t>(Mean(x));
        if constexpr (kAvx512Forms) {
          if (simd >= SimdLevel::Avx512) x = InteriorMeansAvx512(*this, x, out);
        }
        if constexpr (kAvx2Forms) {
          if (simd >= SimdLevel::Avx2 && x < interiorEnd) x = InteriorMeansAvx2(*this, x, out);
        }
        if (x < interiorEnd) x = InteriorMeansSse2(*this, x, out);
        for (; x < interiorEnd; ++x) out[x] = static_cast<uint8_t>(Mean(x));
        x = VectorBorderMeans(simd, x, width, out);
      }
    }
    for (; x < width; ++x) out[x] = static_cast<uint8_t>(Mean(x));
  }

 private:
  // The border means of columns x .. end - 1 in groups by the two-step
  // division; returns the first column not done.
  int VectorBorderMeans(SimdLevel simd, int x, int end, uint8_t* out) const {
    if (columnShift > 31) return x;
    if constexpr (kAvx512Forms) {
      if (simd >= SimdLevel::Avx512) x = BorderMeansAvx512(*this, x, end, out);
    }
    if constexpr (kAvx2Forms) {
      if (simd >= SimdLevel::Avx2 && x < end) x = BorderMeansAvx2(*this, x, end, out);
    }
    return x < end ? BorderMeansSse2(*this, x, end, out) : x;
  }
};

namespace box_window_detail {

// column[x] += in[x] - out[x] for a whole row, in or out null where the row
// only gains or only loses a row.
inline void ExchangeRows(int width, const uint8_t* in, const uint8_t* out, int32_t* column) {
  int x = 0;
  if constexpr (kSse2Forms) {
    const SimdLevel simd = ActiveSimdLevel();
    if constexpr (kAvx512Forms) {
      if (simd >= SimdLevel::Avx512) x = ExchangeRowsAvx512(width, in, out, column, x);
    }
    if constexpr (kAvx2Forms) {
      if (simd >= SimdLevel::Avx2 && x < width) x = ExchangeRowsAvx2(width, in, out, column, x);
    }
    if (simd != SimdLevel::Plain && x < width) x = ExchangeRowsSse2(width, in, out, column, x);
  }
  if (in != nullptr && out != nullptr) {
    for (; x < width; ++x) column[x] += in[x] - out[x];
  } else if (in != nullptr) {
    for (; x < width; ++x) column[x] += in[x];
  } else if (out != nullptr) {
    for (; x < width; ++x) column[x] -= out[x];
  }
}

// The windows over ring rows that compute(row, slot) puts in.
template <typename S, int N, typename Compute, typename Value, typename Emit>
void SlideComputed(int width, int height, const int (&r)[N], int rmax, Compute& compute,
                   Value& value, Emit& emit) {
  const size_t w = static_cast<size_t>(width);
  RowRing ring(width, height, 2 * rmax + 2);
  ScratchVector<WindowColumns<S>> columns;
  columns.reserve(N);
  S* column[N];
  for (int i = 0; i < N; ++i) {
    columns.emplace_back(width, r[i]);
    column[i] = columns[i].columns();
  }
  ScratchVector<S> sums(N * w, 0);
  ScratchVector<int32_t> columnSpans(N * w);
  ScratchVector<ExactDivisor> columnDivisors(N * w);
  ScratchVector<uint32_t> columnMultipliers(N * w);
  BoxWindowRow<S> rows[N];
  for (int i = 0; i < N; ++i) {
    int32_t* span = columnSpans.data() + i * w;
    ExactDivisor* divisor = columnDivisors.data() + i * w;
    // sum / rowSpan is at most 255 * span < 2^valueBits; with spans up to
    // 2^spanBits the shift valueBits + spanBits makes (q * m) >> shift exact
    // (q * (m - 2^shift / d) / 2^shift < 2^-spanBits <= 1 / d).
    const int64_t maxSpan = std::min(2 * r[i] + 1, width);
    int valueBits = 0, spanBits = 0;
    while ((int64_t{1} << valueBits) <= 255 * maxSpan) ++valueBits;
    while ((int64_t{1} << spanBits) < maxSpan) ++spanBits;
    rows[i].columnShift = valueBits + spanBits;
    uint32_t* multiplier = columnMultipliers.data() + i * w;
    for (int x = 0; x < width; ++x) {
      span[x] = std::min(width - 1, x + r[i]) - std::max(0, x - r[i]) + 1;
      divisor[x] = ExactDivisor(static_cast<uint32_t>(span[x]));
      if (rows[i].columnShift <= 31) {
        multiplier[x] = static_cast<uint32_t>((uint64_t{1} << rows[i].columnShift) / span[x] + 1);
      }
    }
    rows[i].sum = sums.data() + i * w;
    rows[i].columnSpan = span;
    rows[i].columnDivisor = divisor;
    rows[i].columnMultiplier = multiplier;
    rows[i].interiorBegin = std::min(r[i], width);
    rows[i].interiorEnd = std::max(rows[i].interiorBegin, width - r[i]);
    rows[i].rowSpan = 0;  // no row yet: the first one builds its divisors
  }
  for (int k = 0; k < height + rmax; ++k) {
    ring.ComputeThrough(k, compute);
    const int y = k - rmax;
    for (int i = 0; i < N; ++i) {
      S* col = column[i];
      // Window i is centred on row y as well, so its entering row lags the
      // ring by rmax - r[i] rows.
      const int entering = y + r[i];
      const int leaving = y - r[i] - 1;
      const bool adds = entering >= 0 && entering < height;
      const bool subtracts = y >= 0 && leaving >= 0;
      const uint8_t* in = adds ? ring.Row(entering) : nullptr;
      const uint8_t* out = subtracts ? ring.Row(leaving) : nullptr;
      int done = 0;
      if constexpr (std::is_same<Value, RingBytes>::value && std::is_same<S, int32_t>::value) {
        ExchangeRows(width, in, out, col);
        done = width;
      } else if constexpr (std::is_same<Value, RingBitPairs>::value &&
                           std::is_same<S, int32_t>::value && kAvx512Forms) {
        if (ActiveSimdLevel() >= SimdLevel::Avx512) {
          done = ExchangeBitPairsAvx512(width, in, out, col, 0);
        }
      }
      if (in != nullptr && out != nullptr) {
        for (int x = done; x < width; ++x) {
          col[x] += static_cast<S>(value(i, entering, in, x) - value(i, leaving, out, x));
        }
      } else if (in != nullptr) {
        for (int x = done; x < width; ++x) col[x] += static_cast<S>(value(i, entering, in, x));
      } else if (out != nullptr) {
        for (int x = done; x < width; ++x) col[x] -= static_cast<S>(value(i, leaving, out, x));
      }
      if (y < 0) continue;
      columns[i].Sweep(sums.data() + i * w);
      BoxWindowRow<S>& row = rows[i];
      const int32_t rowSpan = std::min(height - 1, y + r[i]) - std::max(0, y - r[i]) + 1;
      if (rowSpan == row.rowSpan) continue;  // the divisors of the row before
      row.rowSpan = rowSpan;
      row.rowDivisor = ExactDivisor(static_cast<uint32_t>(rowSpan));
      row.interiorDivisor =
          ExactDivisor(static_cast<uint32_t>(rowSpan) * static_cast<uint32_t>(2 * r[i] + 1));
    }
    if (y < 0) continue;
    emit(y, ring.Row(y), static_cast<const BoxWindowRow<S>*>(rows));
  }
}

// The windows over copies of `input`'s rows.
template <typename S, int N, typename Value, typename Emit>
void Slide(int width, int height, const int (&r)[N], int rmax, const uint8_t* const* input,
           Value& value, Emit& emit) {
  const size_t w = static_cast<size_t>(width);
  auto copy = [&](int row, uint8_t* slot) { std::memcpy(slot, input[row], w); };
  SlideComputed<S>(width, height, r, rmax, copy, value, emit);
}

// The radii clipped to what changes a window, their largest, and whether
// 32-bit sums hold every window sum; false where there is nothing to slide.
template <int N>
bool ClipRadii(int width, int height, const int (&radii)[N], int (&r)[N], int* rmax, bool* narrow) {
  if (width <= 0 || height <= 0) return false;
  *rmax = 0;
  int64_t maxArea = 0;
  for (int i = 0; i < N; ++i) {
    // A window reaching past every border holds the whole image either way.
    r[i] = std::min(std::max(radii[i], 0), std::max(width, height));
    *rmax = std::max(*rmax, r[i]);
    maxArea = std::max(maxArea, static_cast<int64_t>(std::min(2 * r[i] + 1, height)) *
                                    std::min(2 * r[i] + 1, width));
  }
  *narrow = 255 * maxArea < (int64_t{1} << 31);
  return true;
}

}  // namespace box_window_detail

// Slides N windows, each with its own radius and its own per-pixel term, over
// `input` one output row at a time, from the top, sharing one ring of input
// rows.
//
// value(i, row, ringRow, x) -> int32_t in 0..255 gives the term of window i
// at pixel (x, row); ringRow is the ring copy of input row `row` as it was
// when the pass began. emit(y, ringRow, windows) receives output row y:
// windows[i] is window i's BoxWindowRow (emit takes it as `const auto*`: the
// sum type depends on the image size), ringRow the entry copy of input row y.
//
// Input row k is copied into a ring of 2R + 2 rows (R the largest radius)
// before output row k - R is emitted, and emit sees row y only after every row
// it needs has entered, so emit may overwrite input row y in place. A column
// sum per window covers the rows now in that window (the entering row added
// and the leaving row subtracted in one sweep, from their ring copies) and a
// running total slides across the columns, so the cost per pixel does not
// depend on the radii.
template <int N, typename Value, typename Emit>
void SlideBoxWindows(int width, int height, const int (&radii)[N], const uint8_t* const* input,
                     Value value, Emit emit) {
  static_assert(N >= 1, "at least one window");
  int r[N];
  int rmax = 0;
  bool narrow = false;
  if (!box_window_detail::ClipRadii(width, height, radii, r, &rmax, &narrow)) return;
  if (narrow) {
    box_window_detail::Slide<int32_t>(width, height, r, rmax, input, value, emit);
  } else {
    box_window_detail::Slide<int64_t>(width, height, r, rmax, input, value, emit);
  }
}

// One window: value(row, ringRow, x) -> int32_t, emit(y, ringRow, window)
// with `const auto& window`.
template <typename Value, typename Emit>
void SlideBoxWindow(int width, int height, int radius, const uint8_t* const* input, Value value,
                    Emit emit) {
  const int radii[1] = {radius};
  auto one = [&](int y, const uint8_t* ringRow, const auto* windows) {
    emit(y, ringRow, windows[0]);
  };
  if constexpr (std::is_same<Value, RingBytes>::value) {
    SlideBoxWindows(width, height, radii, input, value, one);
  } else {
    SlideBoxWindows(
        width, height, radii, input,
        [&](int, int row, const uint8_t* ringRow, int x) { return value(row, ringRow, x); }, one);
  }
}

// One window of radius `radius` over terms 0..255 of the pixels that
// compute(row, termRow) writes, row by row from the top, into the ring (for
// each row once, before any output row that needs it; the raster's rows
// below every output row emitted so far are still as they were on entry).
// emit(y, termRow, window) receives output row y with the terms of row y.
template <typename Compute, typename Emit>
void SlideTermWindow(int width, int height, int radius, Compute compute, Emit emit) {
  const int radii[1] = {radius};
  int r[1];
  int rmax = 0;
  bool narrow = false;
  if (!box_window_detail::ClipRadii(width, height, radii, r, &rmax, &narrow)) return;
  RingBytes value;
  auto one = [&](int y, const uint8_t* termRow, const auto* windows) {
    emit(y, termRow, windows[0]);
  };
  if (narrow) {
    box_window_detail::SlideComputed<int32_t>(width, height, r, rmax, compute, value, one);
  } else {
    box_window_detail::SlideComputed<int64_t>(width, height, r, rmax, compute, value, one);
  }
}

}  // namespace vamor
