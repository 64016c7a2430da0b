// Box means of narrow windows, at most kNarrowSpan x kNarrowSpan pixels, whose
// sums of bytes stay below 2^16, with the vector forms: the column sums in
// 16-bit lanes, each window's 2R + 1 columns summed directly, the interior
// columns divided by one 16-bit multiplier per row. Several radii share one
// ring of entry rows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "condition/condition_kernels.h"
#include "core/exact_divisor.h"
#include "core/row_image.h"
#include "core/scratch_vector.h"
#include "core/simd.h"

namespace vamor {

constexpr int kNarrowSpan = 15;  // 255 * 15 * 15 < 2^16

namespace narrow_box_detail {

// column[x] += in[x] - out[x] in 16-bit lanes (in or out null where the
// row only gains or only loses a row), by the vector forms at `simd`; the
// bytes of in go to keep as well unless keep is null.
inline void ExchangeRows16(int width, const uint8_t* in, const uint8_t* out, uint16_t* column,
                           uint8_t* keep, SimdLevel simd) {
  int x = 0;
  if constexpr (kAvx512Forms) {
    if (simd >= SimdLevel::Avx512) x = ExchangeRows16Avx512(width, in, out, column, keep, x);
  }
  if constexpr (kAvx2Forms) {
    if (simd >= SimdLevel::Avx2 && x < width) {
      x = ExchangeRows16Avx2(width, in, out, column, keep, x);
    }
  }
  if constexpr (kSse2Forms) {
    if (x < width) x = ExchangeRows16Sse2(width, in, out, column, keep, x);
  }
  for (; x < width; ++x) {
    if (keep != nullptr) keep[x] = in[x];
    column[x] = static_cast<uint16_t>(column[x] + (in != nullptr ? in[x] : 0) -
                                      (out != nullptr ? out[x] : 0));
  }
}

// floor(s / d) as (s * multiplier) >> (16 + shift) in 16-bit lanes, for
// every s up to 255 d; exact is false where no multiplier below 2^16 gives
// that.
struct NarrowDivisor {
  uint16_t multiplier = 0;
  int shift = 0;
  bool exact = false;
};
inline NarrowDivisor FindNarrowDivisor(uint32_t d) {
  for (int shift = 15; shift >= 0; --shift) {
    // 2^(16 + shift) and the multiplier fit 32 bits: no 64-bit division.
    const uint32_t k = uint32_t{1} << (16 + shift);
    const uint32_t m = k / d + 1;
    if (m > 65535) continue;
    // s m / 2^k exceeds s / d by s (m d - 2^k) / (d 2^k): below 1 / d for
    // every s up to 255 d, too little to reach the next integer.
    if (255 * uint64_t{d} * (uint64_t{m} * d - k) < k) {
      return {static_cast<uint16_t>(m), shift, true};
    }
  }
  return {};
}

// One window: its column sums with r zero columns on either side (column x
// at padded[x + r], so the window of column x is padded[x .. x + 2r],
// clipped by the zeros) and the divisors of its current row span.
struct NarrowWindow {
  int r = 0, taps = 1;
  ScratchVector<uint16_t> padded;
  ShortDivisor area[kNarrowSpan + 1];
  NarrowDivisor interior;
  int rowSpan = 0;

  uint16_t* columns() { return padded.data() + r; }

  // The means of output row y into out.
  void Means(int width, int height, int y, SimdLevel simd, uint8_t* out) {
    const int span = std::min(height - 1, y + r) - std::max(0, y - r) + 1;
    if (span != rowSpan) {
      rowSpan = span;
      for (int c = 1; c <= taps; ++c) area[c] = ShortDivisor(static_cast<uint32_t>(span * c));
      interior = FindNarrowDivisor(static_cast<uint32_t>(span * taps));
    }
    // Columns r .. width - r - 1 have the full column span.
    const int begin = std::min(r, width), end = std::max(begin, width - r);
    int done = begin;
    if constexpr (kSse2Forms) {
      if (interior.exact) {
        if constexpr (kAvx512Forms) {
          if (simd >= SimdLevel::Avx512) {
            done = NarrowMeansAvx512(padded.data(), taps, done, end, interior.multiplier,
                                     interior.shift, out);
          }
        }
        if constexpr (kAvx2Forms) {
          if (simd >= SimdLevel::Avx2 && done < end) {
            done = NarrowMeansAvx2(padded.data(), taps, done, end, interior.multiplier,
                                   interior.shift, out);
          }
        }
        if (done < end) {
          done = NarrowMeansSse2(padded.data(), taps, done, end, interior.multiplier,
                                 interior.shift, out);
        }
      }
    }
    // The border columns and what the groups left, each over its clipped
    // pixel count.
    auto means = [&](int from, int to) {
      if (from >= to) return;
      uint32_t sum = 0;
      for (int j = 0; j < taps; ++j) sum += padded[static_cast<size_t>(from + j)];
      for (int x = from;; ++x) {
        const int columns = std::min(width - 1, x + r) - std::max(0, x - r) + 1;
        out[x] = static_cast<uint8_t>(area[columns].Divide(sum));
        if (x + 1 == to) break;
        sum += padded[static_cast<size_t>(x + taps)] - padded[static_cast<size_t>(x)];
      }
    };
    means(0, begin);
    means(done, width);
  }
};

}  // namespace narrow_box_detail

// Slides N windows of radii 1 .. (kNarrowSpan - 1) / 2 over `image` from the
// top: target(i, y) gives where window i's means of row y go, and then
// emit(y, entry) receives row y with its entry copy. The ring keeps the
// entry copies of the 2R + 2 rows a step needs (R the largest radius), each
// made as the row enters the largest window, so target and emit may write
// over image row y. Returns false, doing nothing, where the vector forms are
// off or a radius lies outside that range.
template <int N, typename Target, typename Emit>
bool SlideNarrowBoxMeans(int width, int height, const RowImage image, const int (&radii)[N],
                         Target target, Emit emit) {
  const SimdLevel simd = ActiveSimdLevel();
  if (simd == SimdLevel::Plain || width <= 0 || height <= 0) return false;
  int rmax = 0;
  for (int r : radii) {
    if (r < 1 || r > (kNarrowSpan - 1) / 2) return false;
    rmax = std::max(rmax, r);
  }
  // The entry copies of rows k - 2R - 1 .. k, row k in slot k % slots.
  const int slots = 2 * rmax + 2;
  const size_t w = static_cast<size_t>(width);
  ScratchVector<uint8_t> ring(static_cast<size_t>(slots) * w);
  auto slot = [&](int row) { return ring.data() + static_cast<size_t>(row % slots) * w; };
  narrow_box_detail::NarrowWindow windows[N];
  for (int i = 0; i < N; ++i) {
    windows[i].r = radii[i];
    windows[i].taps = 2 * radii[i] + 1;
    windows[i].padded.assign(w + 2 * static_cast<size_t>(radii[i]), 0);
  }
  for (int k = 0; k < height + rmax; ++k) {
    const int y = k - rmax;
    bool copied = false;
    for (int i = 0; i < N; ++i) {
      // Window i is centred on row y as well: its entering row lags the ring
      // by R - r rows.
      const int r = windows[i].r;
      const int entering = y + r, leaving = y - r - 1;
      const bool adds = entering >= 0 && entering < height;
      if (!adds && leaving < 0) continue;
      // Row k is copied into its slot as it enters the first of the largest
      // windows; the others read the copy.
      const bool copies = adds && !copied && entering == k;
      narrow_box_detail::ExchangeRows16(width,
                                        adds ? (copies ? image[k] : slot(entering)) : nullptr,
                                        leaving >= 0 ? slot(leaving) : nullptr,
                                        windows[i].columns(), copies ? slot(k) : nullptr, simd);
      copied = copied || copies;
    }
    if (y < 0) continue;
    for (int i = 0; i < N; ++i) windows[i].Means(width, height, y, simd, target(i, y));
    emit(y, slot(y));
  }
  return true;
}

}  // namespace vamor
