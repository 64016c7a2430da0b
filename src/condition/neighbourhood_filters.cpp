// Filters over clipped square neighbourhoods: local means, contrast stretch,
// binarisation against the local mean and the 3 x 3 majority clean-up.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "condition/condition.h"
#include "condition/condition_kernels.h"
#include "condition/narrow_box_windows.h"
#include "core/box_window.h"
#include "core/row_ring.h"
#include "core/scratch_vector.h"
#include "core/simd.h"

namespace vamor {
void StretchRow(int width, const uint8_t* __restrict source, const uint8_t* __restrict mean,
                const uint8_t* __restrict deviation, uint8_t* __restrict out) {
  int x = 0;
  if constexpr (kAvx512Forms) {
    if (ActiveSimdLevel() >= SimdLevel::Avx512) {
      x = StretchRowAvx512(width, source, mean, deviation, out, x);
    }
  }
  if constexpr (kAvx2Forms) {
    if (ActiveSimdLevel() >= SimdLevel::Avx2 && x < width) {
      x = StretchRowAvx2(width, source, mean, deviation, out, x);
    }
  }
  for (; x < width; ++x) {
    const int v = source[x];
    const int m = mean[x];
    const int d = deviation[x];
    const int low = std::max(0, m - d);
    const int high = std::min(255, m + d);
    // 0 at or below low, 255 at or above high, the stretch between; v itself
    // where low equals high (d is 0). The quotient of the stretch (at most
    // 65025 / 1..255) is exact in single precision: its rounding error stays
    // below the 1/255 that separates a fraction from the next integer, so the
    // vectorised float division truncates to the integer quotient.
    const int range = high - low;
    const int above = std::min(std::max(v - low, 0), range);
    const int stretched =
        static_cast<int>(static_cast<float>(above * 255) / static_cast<float>(std::max(range, 1)));
    out[x] = static_cast<uint8_t>(stretched + (range == 0) * v);  // stretched is 0 there
  }
}

namespace {

// |a - b| byte by byte.
void AbsoluteDifferenceRow(int width, const uint8_t* a, const uint8_t* b, uint8_t* out) {
  int x = 0;
  if constexpr (kSse2Forms) {
    if (ActiveSimdLevel() != SimdLevel::Plain) x = AbsoluteDifferenceRowSse2(width, a, b, out);
  }
  for (; x < width; ++x) out[x] = static_cast<uint8_t>(std::abs(a[x] - b[x]));
}

// 255 where the pixel is at least its mean, else 0.
void ThresholdRow(int width, const uint8_t* entry, const uint8_t* mean, uint8_t* out) {
  for (int x = 0; x < width; ++x) out[x] = entry[x] >= mean[x] ? 255 : 0;
}

// sums[x] = the sum of the 3x3 neighbourhood of (x, y) clipped to the
// image, from the entry copies of rows y - 1, y and y + 1 (above or below is
// null at the image border); at most 2295, so 16 bits hold it. The bytes of
// row y go to keep as well.
void Sum3x3Row(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
               uint8_t* keep, uint16_t* column, uint16_t* sums) {
  int x = 0;
  if constexpr (kSse2Forms) {
    if (above != nullptr && below != nullptr && ActiveSimdLevel() != SimdLevel::Plain) {
      x = ColumnSums3Sse2(width, above, row, below, keep, column);
    }
  }
  for (; x < width; ++x) {
    keep[x] = row[x];
    column[x] = static_cast<uint16_t>((above != nullptr ? above[x] : 0) + row[x] +
                                      (below != nullptr ? below[x] : 0));
  }
  if (width == 1) {
    sums[0] = column[0];
    return;
  }
  sums[0] = static_cast<uint16_t>(column[0] + column[1]);
  for (x = 1; x < width - 1; ++x) {
    sums[x] = static_cast<uint16_t>(column[x - 1] + column[x] + column[x + 1]);
  }
  sums[width - 1] = static_cast<uint16_t>(column[width - 2] + column[width - 1]);
}

// The 3x3 window in one pass, writing each row in place:
// visit(y, above, row, below, keep) for each row, where above is the entry
// copy of row y - 1 (null at the top), row and below are rows y and y + 1 of
// the image, not yet written (below null at the bottom), and keep is where
// visit puts the entry copy of row y before it writes the row, for the row
// after. Keeping the copy while the row is read anyway spares a ring of
// copied rows (and a copy pass) for a window that reaches one row back.
template <typename Visit>
void Slide3x3(int width, int height, RowImage image, Visit visit) {
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  ScratchVector<uint8_t> copies(2 * w);
  uint8_t* kept = copies.data();
  uint8_t* keep = kept + w;
  for (int y = 0; y < height; ++y) {
    visit(y, y > 0 ? kept : nullptr, image[y], y + 1 < height ? image[y + 1] : nullptr, keep);
    std::swap(kept, keep);
  }
}

// The 3x3 means (or, with `majority`, the clean-up) of columns
// 1 .. width - 2 of an interior row by the vector forms, which also put the
// row's entry bytes into keep; returns the first column after those they
// wrote (1 for none, when keep is not written either).
int VectorInterior3x3(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                      uint8_t* keep, uint16_t* column, uint8_t* out, bool majority) {
  int x = 1;
  if constexpr (kSse2Forms) {
    const SimdLevel simd = ActiveSimdLevel();
    if constexpr (kAvx2Forms) {
      if (simd >= SimdLevel::Avx2) {
        return majority ? InteriorMajority3x3Avx2(width, above, row, below, keep, column, out)
                        : InteriorMeans3x3Avx2(width, above, row, below, keep, column, out);
      }
    }
    if (simd != SimdLevel::Plain) {
      x = majority ? InteriorMajority3x3Sse2(width, above, row, below, keep, column, out)
                   : InteriorMeans3x3Sse2(width, above, row, below, keep, column, out);
    }
  }
  return x;
}

// BoxMean for windows of at most kNarrowSpan x kNarrowSpan pixels, in place:
// row y's means go into the image once the ring holds its entry copy.
bool NarrowBoxMean(int width, int height, RowImage image, int r) {
  const int radii[1] = {r};
  return SlideNarrowBoxMeans(
      width, height, image, radii, [&](int, int y) { return image[y]; },
      [](int, const uint8_t*) {});
}

}  // namespace

void BoxMean(int width, int height, RowImage image, int radius) {
  if (radius <= 0 || NarrowBoxMean(width, height, image, radius)) return;
  SlideBoxWindow(width, height, radius, image, RingBytes{},
                 [&](int y, const uint8_t*, const auto& window) { window.Means(width, image[y]); });
}

void Mean3x3(int width, int height, RowImage image) {
  // Each sum over its clipped pixel count: 9 inside, 6 on an edge, 4 in a
  // corner (fewer on images of one or two rows or columns).
  ShortDivisor count[10];
  for (int n = 1; n < 10; ++n) count[n] = ShortDivisor(static_cast<uint32_t>(n));
  const size_t w = static_cast<size_t>(width > 0 ? width : 0);
  ScratchVector<uint16_t> column(w), sums(w);
  Slide3x3(
      width, height, image,
      [&](int y, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* keep) {
        const int rows = (above != nullptr) + 1 + (below != nullptr);
        uint8_t* out = image[y];
        if (rows == 3 && width > 2 &&
            VectorInterior3x3(width, above, row, below, keep, column.data(), out, false) ==
                width - 1) {
          // Only the first and last column are left, each a sum of six
          // pixels (row y from its entry copy, as the row is written).
          const int e = width - 1;
          out[0] = static_cast<uint8_t>(
              (above[0] + above[1] + keep[0] + keep[1] + below[0] + below[1]) / 6);
          out[e] = static_cast<uint8_t>(
              (above[e - 1] + above[e] + keep[e - 1] + keep[e] + below[e - 1] + below[e]) / 6);
          return;
        }
        Sum3x3Row(width, above, row, below, keep, column.data(), sums.data());
        for (int x = 0; x < width; ++x) {
          const int columns = (x > 0) + 1 + (x + 1 < width);
          out[x] = static_cast<uint8_t>(count[rows * columns].Divide(sums[x]));
        }
      });
}

void NormalizeContrast(int width, int height, const RowImage source, RowImage target, int radius) {
  const size_t w = static_cast<size_t>(width > 0 ? width : 0);
  ScratchVector<uint8_t> deviation(w), mean(w);
  // The window sums |target - source|, whose rows the ring keeps for when
  // they leave. A target row is read before the pass writes it: it enters
  // before the row it centres on is written, and gives m when it is.
  SlideTermWindow(
      width, height, radius,
      [&](int row, uint8_t* term) { AbsoluteDifferenceRow(width, target[row], source[row], term); },
      [&](int y, const uint8_t*, const auto& window) {
        window.Means(width, deviation.data());
        std::memcpy(mean.data(), target[y], w);
        StretchRow(width, source[y], mean.data(), deviation.data(), target[y]);
      });
}

void BinarizeLocalMean(int width, int height, RowImage image, int radius) {
  ScratchVector<uint8_t> mean(static_cast<size_t>(width > 0 ? width : 0));
  SlideBoxWindow(width, height, radius, image, RingBytes{},
                 [&](int y, const uint8_t* entry, const auto& window) {
                   window.Means(width, mean.data());
                   ThresholdRow(width, entry, mean.data(), image[y]);
                 });
}

void MajorityClean(int width, int height, RowImage image) {
  // On a 0/255 image a 3 x 3 sum of at least 1152 means 5 or more of the 9
  // pixels are white (four give 1020, five 1275).
  const size_t w = static_cast<size_t>(width > 0 ? width : 0);
  ScratchVector<uint16_t> column(w), sums(w);
  Slide3x3(
      width, height, image,
      [&](int y, const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* keep) {
        if (y == height - 1) return;
        if (y == 0) {
          std::memcpy(keep, row, w);
          return;
        }
        uint8_t* out = image[y];
        if (VectorInterior3x3(width, above, row, below, keep, column.data(), out, true) ==
            width - 1) {
          return;
        }
        Sum3x3Row(width, above, row, below, keep, column.data(), sums.data());
        for (int x = 1; x < width - 1; ++x) out[x] = sums[x] >= 1152 ? 255 : 0;
      });
  // The white frame is written after the interior, over whatever it gave.
  if (height <= 0 || width <= 0) return;
  std::memset(image[0], 255, static_cast<size_t>(width));
  std::memset(image[height - 1], 255, static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) image[y][0] = image[y][width - 1] = 255;
}

}  // namespace vamor
