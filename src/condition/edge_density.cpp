// Edge density: around every pixel, the share of the counted foreground
// pixels of a binary raster that lie on a ridge/valley boundary, scaled down
// for diagonal orientations.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "condition/condition.h"
#include "condition/condition_kernels.h"
#include "core/box_window.h"
#include "core/row_ring.h"
#include "core/simd.h"

namespace vamor {

// Percent by orientation: 100 along rows and columns, 78 on the diagonals.
const int32_t EdgeDensityFactor[120] = {
    100, 100, 100, 99, 99, 99, 98, 97, 96, 95, 95, 93, 92, 91, 90, 89, 88, 87, 86,  85,
    84,  83,  82,  81, 80, 79, 79, 79, 78, 78, 78, 78, 78, 79, 79, 79, 80, 81, 82,  83,
    84,  85,  86,  87, 88, 89, 90, 91, 92, 93, 95, 95, 96, 97, 98, 99, 99, 99, 100, 100,
    100, 100, 100, 99, 99, 99, 98, 97, 96, 95, 95, 93, 92, 91, 90, 89, 88, 87, 86,  85,
    84,  83,  82,  81, 80, 79, 79, 79, 78, 78, 78, 78, 78, 79, 79, 79, 80, 81, 82,  83,
    84,  85,  86,  87, 88, 89, 90, 91, 92, 93, 95, 95, 96, 97, 98, 99, 99, 99, 100, 100,
};

namespace {

// Pixel classes written over the binary raster before the window pass:
// kEdgeCounted for an interior foreground pixel, kEdgeFound for one whose 3x3
// neighbourhood holds both values as well, 0 for the rest; bit 0 is the
// counted pixel and bit 1 the edge.
//
// Where a window holds fewer than kPackedLimit pixels, one window sum carries
// both counts: each counted pixel adds 1 and each edge pixel 2^16 more, so F
// is the sum's low 16 bits and E the bits above (E * 2^16 + F < 2^31).
constexpr int64_t kPackedLimit = 1 << 15;

// Replaces each pixel of `work` by its class. Each class reads the 3x3
// neighbourhood as it was on entry, so the rows y - 1 and y are kept as
// copies while row y is rewritten.
void ClassifyPixels(int width, int height, RowImage work, const RowImage mask, SimdLevel simd) {
  const size_t w = static_cast<size_t>(width);
  RowRing entry(width, height, 2);
  for (int y = 0; y < height; ++y) {
    entry.FillThrough(work, y);
    uint8_t* out = work[y];
    if (y < 1 || y > height - 2 || width < 3) {
      std::memset(out, 0, w);
      continue;
    }
    const uint8_t* a = entry.Row(y - 1);
    const uint8_t* c = entry.Row(y);
    const uint8_t* b = work[y + 1];
    const uint8_t* m = mask[y];
    int x = 1;
    if constexpr (kAvx512Forms) {
      if (simd >= SimdLevel::Avx512) x = EdgeClassRowAvx512(width, a, c, b, m, out, x);
    }
    if constexpr (kAvx2Forms) {
      if (simd >= SimdLevel::Avx2 && x <= width - 2) {
        x = EdgeClassRowAvx2(width, a, c, b, m, out, x);
      }
    }
    if constexpr (kSse2Forms) {
      if (simd != SimdLevel::Plain && x <= width - 2) {
        x = EdgeClassRowSse2(width, a, c, b, m, out, x);
      }
    }
    for (; x <= width - 2; ++x) {
      const int s =
          a[x - 1] + a[x] + a[x + 1] + c[x - 1] + c[x] + c[x + 1] + b[x - 1] + b[x] + b[x + 1];
      // On a 0/255 raster: the neighbourhood holds both values.
      const int edge = s >= 9 && s <= 2286 ? kEdgeFound : kEdgeCounted;
      out[x] = static_cast<uint8_t>((m[x] & 128) == 0 ? edge : 0);
    }
    out[0] = out[width - 1] = 0;
  }
}

// The density of one pixel from its two counts.
inline uint8_t Density(int32_t counted, int32_t edges, int32_t factor) {
  // E * 255 / F in double precision is the exact integer quotient (both far
  // below 2^53); no counted pixel gives 0 (E is 0 then).
  const double f = static_cast<double>(counted > 0 ? counted : 1);
  const int share = static_cast<int>(static_cast<double>(edges * 255) / f);
  return static_cast<uint8_t>(share * factor / 100);
}

}  // namespace

void ComputeEdgeDensity(int width, int height, RowImage work, const RowImage mask, int radius) {
  if (width <= 0 || height <= 0) return;
  const SimdLevel simd = ActiveSimdLevel();
  ClassifyPixels(width, height, work, mask, simd);
  // Factor by the low seven bits of the mask: 100 for 120..127 (no orientation).
  int32_t factor[128];
  for (int c = 0; c < 128; ++c) factor[c] = c < 120 ? EdgeDensityFactor[c] : 100;
  const int64_t side = 2 * static_cast<int64_t>(std::max(radius, 0)) + 1;
  const int64_t area = std::min<int64_t>(side, width) * std::min<int64_t>(side, height);
  if (area < kPackedLimit) {
    const int radii[1] = {radius};
    SlideBoxWindows(
        width, height, radii, work, RingBitPairs{},
        [&](int y, const uint8_t*, const auto* windows) {
          // The sums are below 2^31 whatever type the engine chose.
          const auto* sum = windows[0].sum;
          uint8_t* out = work[y];
          const uint8_t* m = mask[y];
          int x = 0;
          if constexpr (kSse2Forms && std::is_same<std::decay_t<decltype(*sum)>, int32_t>::value) {
            if constexpr (kAvx512Forms) {
              if (simd >= SimdLevel::Avx512) {
                x = EdgeDensityRowAvx512(width, sum, m, factor, out, x);
              }
            }
            if constexpr (kAvx2Forms) {
              if (simd >= SimdLevel::Avx2 && x < width) {
                x = EdgeDensityRowAvx2(width, sum, m, factor, out, x);
              }
            }
            if (simd != SimdLevel::Plain && x < width) {
              x = EdgeDensityRowSse2(width, sum, m, factor, out, x);
            }
          }
          for (; x < width; ++x) {
            const int32_t both = static_cast<int32_t>(sum[x]);
            out[x] = Density(both & kCountMask, both >> 16, factor[m[x] & 127]);
          }
        });
    return;
  }
  // Windows of 2^15 pixels and more count F and E in windows of their own.
  const int radii[2] = {radius, radius};
  SlideBoxWindows(
      width, height, radii, work,
      [](int i, int, const uint8_t* row, int x) -> int32_t {
        return i == 0 ? row[x] & 1 : row[x] >> 1;
      },
      [&](int y, const uint8_t*, const auto* windows) {
        uint8_t* out = work[y];
        const uint8_t* m = mask[y];
        for (int x = 0; x < width; ++x) {
          out[x] = Density(static_cast<int32_t>(windows[0].sum[x]),
                           static_cast<int32_t>(windows[1].sum[x]), factor[m[x] & 127]);
        }
      });
}

}  // namespace vamor
