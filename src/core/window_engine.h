// The one window engine: the running sums of a square window of radius R,
// clipped at the image border, for any sum type. A column accumulator per
// pixel column holds the sum over the rows now in the window (the caller
// adds each entering row's terms and subtracts each leaving row's), and a
// running total across the columns gives every pixel of a row its window:
// the total at x is the total at x - 1 plus column x + R minus column
// x - R - 1, so the cost per pixel does not depend on R. Zero columns beyond
// both borders spare the sweep every bound test.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/scratch_vector.h"
#include "core/simd.h"

namespace vamor {

// The running-total step for plain integer sums; sum types of their own
// (the four directional sums) give an AddDifference beside their type.
template <typename S, typename = std::enable_if_t<std::is_arithmetic<S>::value>>
inline void AddDifference(S* run, const S& in, const S& out) {
  *run += in - out;
}

// Sweep's running totals four, eight and sixteen columns at a time with SSE2,
// AVX2 and AVX-512 (window_engine_sse2.cpp, window_engine_avx2.cpp,
// window_engine_avx512.cpp): from column 0, carrying *run along; they return
// the first column not done (the AVX-512 form does the whole row).
int SweepRowSse2(int width, const int32_t* padded, int span, int32_t* run, int32_t* out);
int SweepRowAvx2(int width, const int32_t* padded, int span, int32_t* run, int32_t* out);
int SweepRowAvx512(int width, const int32_t* padded, int span, int32_t* run, int32_t* out);
// The total of columns[0 .. count - 1], count a multiple of 8, eight at a
// time with AVX2 (wrapping like the running totals).
int32_t ColumnTotalAvx2(const int32_t* columns, int count);

template <typename Sum>
class WindowColumns {
 public:
  // Columns 0 .. width - 1 for a window of `radius` (at least 0; a radius
  // beyond the width sums the whole row either way).
  WindowColumns(int width, int radius)
      : width_(std::max(width, 0)),
        pad_(std::min(std::max(radius, 0), width_)),
        padded_(static_cast<size_t>(width_) + 2 * static_cast<size_t>(pad_) + 1, Sum{}) {}

  // The accumulator of column x is columns()[x].
  Sum* columns() { return padded_.data() + pad_ + 1; }
  const Sum* columns() const { return padded_.data() + pad_ + 1; }

  // out[x] = the sum of columns max(0, x - R) .. min(width - 1, x + R).
  void Sweep(Sum* out) const {
    const Sum* padded = padded_.data();
    const int p = pad_;
    // The first total in a variable of its own: the vector form takes the
    // running total's address, which would keep this loop in memory.
    Sum first{};
    int j = 0;
    if constexpr (std::is_same<Sum, int32_t>::value && kAvx2Forms) {
      // Wide windows only: a few columns the plain loop adds as quickly.
      if (p >= 32 && ActiveSimdLevel() >= SimdLevel::Avx2) {
        j = p / 8 * 8;
        first = ColumnTotalAvx2(padded + p + 1, j);
      }
    }
    for (; j < p; ++j) AddDifference(&first, padded[j + p + 1], Sum{});
    Sum run = first;
    int x = 0;
    if constexpr (std::is_same<Sum, int32_t>::value && kSse2Forms) {
      const SimdLevel simd = ActiveSimdLevel();
      if constexpr (kAvx512Forms) {
        if (simd >= SimdLevel::Avx512) x = SweepRowAvx512(width_, padded, 2 * p + 1, &run, out);
      }
      // The AVX-512 form does the whole row; the AVX2 one starts at column 0.
      if constexpr (kAvx2Forms) {
        if (simd == SimdLevel::Avx2) x = SweepRowAvx2(width_, padded, 2 * p + 1, &run, out);
      }
      if (simd != SimdLevel::Plain && x < width_)
        x += SweepRowSse2(width_ - x, padded + x, 2 * p + 1, &run, out + x);
    }
    for (; x < width_; ++x) {
      AddDifference(&run, padded[x + 2 * p + 1], padded[x]);
      out[x] = run;
    }
  }

 private:
  int width_;
  int pad_;  // the radius clipped to the width
  // pad_ + 1 zero entries before column 0 and pad_ after the last one.
  ScratchVector<Sum> padded_;
};

}  // namespace vamor
