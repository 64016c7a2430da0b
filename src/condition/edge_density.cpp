// Edge density: around every pixel, the share of the counted foreground
// pixels of a binary raster that lie on a ridge/valley boundary, scaled down
// for diagonal orientations.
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

// Pixel classes written over the binary raster before the window pass.
constexpr uint8_t kNotCounted = 0;
constexpr uint8_t kCounted = 1;  // interior foreground pixel, not on an edge
constexpr uint8_t kEdge = 2;     // interior foreground pixel whose 3x3 holds both values

// Replaces each pixel of `work` by its class. Each class reads the 3x3
// neighbourhood as it was on entry, so the rows y - 1 and y are kept as
// copies while row y is rewritten.
void ClassifyPixels(int width, int height, RowImage work, const RowImage mask) {
  const size_t w = static_cast<size_t>(width);
  RowRing entry(width, height, 2);
  for (int y = 0; y < height; ++y) {
    entry.FillThrough(work, y);
    uint8_t* out = work[y];
    if (y < 1 || y > height - 2 || width < 3) {
      std::memset(out, kNotCounted, w);
      continue;
    }
    const uint8_t* a = entry.Row(y - 1);
    const uint8_t* c = entry.Row(y);
    const uint8_t* b = work[y + 1];
    const uint8_t* m = mask[y];
    out[0] = out[width - 1] = kNotCounted;
    for (int x = 1; x <= width - 2; ++x) {
      const int s =
          a[x - 1] + a[x] + a[x + 1] + c[x - 1] + c[x] + c[x + 1] + b[x - 1] + b[x] + b[x + 1];
      // On a 0/255 raster: the neighbourhood holds both values.
      const int edge = s >= 9 && s <= 2286;
      const int counted = (m[x] & 128) == 0;
      out[x] = static_cast<uint8_t>(counted * (kCounted + edge));
    }
  }
}

}  // namespace

void ComputeEdgeDensity(int width, int height, RowImage work, const RowImage mask, int radius) {
  if (width <= 0 || height <= 0) return;
  ClassifyPixels(width, height, work, mask);
  // Factor by the low seven bits of the mask: 100 for 120..127 (no orientation).
  int32_t factor[128];
  for (int c = 0; c < 128; ++c) factor[c] = c < 120 ? EdgeDensityFactor[c] : 100;
  const int radii[2] = {radius, radius};
  const SimdLevel simd = ActiveSimdLevel();
  SlideBoxWindows(
      width, height, radii, work,
      [](int i, int, const uint8_t* row, int x) -> int32_t {
        return i == 0 ? row[x] != kNotCounted : row[x] == kEdge;
      },
      [&](int y, const uint8_t*, const auto* windows) {
        uint8_t* out = work[y];
        const uint8_t* m = mask[y];
        const auto* counted = windows[0].sum;
        const auto* edges = windows[1].sum;
        int x = 0;
        if constexpr (kSse2Forms &&
                      std::is_same<std::decay_t<decltype(*counted)>, int32_t>::value) {
          if constexpr (kAvx2Forms) {
            if (simd == SimdLevel::Avx2) {
              x = EdgeDensityRowAvx2(width, counted, edges, m, factor, out, x);
            }
          }
          if (simd != SimdLevel::Plain) {
            x = EdgeDensityRowSse2(width, counted, edges, m, factor, out, x);
          }
        }
        for (; x < width; ++x) {
          // E * 255 / F in double precision is the exact integer quotient
          // (both far below 2^53); no counted pixel gives 0 (E is 0 then).
          const double f = static_cast<double>(counted[x] > 0 ? counted[x] : 1);
          const int share = static_cast<int>(static_cast<double>(edges[x] * 255) / f);
          out[x] = static_cast<uint8_t>(share * factor[m[x] & 127] / 100);
        }
      });
}

}  // namespace vamor
