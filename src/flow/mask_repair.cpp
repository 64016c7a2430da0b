// Optional repairs of the background flags of the flow mask: widening the
// foreground by a margin and filling background holes enclosed by it.
#include <vector>

#include "core/box_window.h"
#include "flow/flow.h"

namespace vamor {

void GrowForeground(int width, int height, RowImage mask, int radius) {
  if (width <= 0 || height <= 0) return;
  // Counts come from the mask as it was on entry; the results wait in a
  // temporary raster until every count is taken.
  ScopedRowImage grown(width, height);
  SlideBoxWindow(
      width, height, radius, mask,
      [](int, const uint8_t* row, int x) { return static_cast<int32_t>((row[x] & 128) == 0); },
      [&](int y, const uint8_t*, const auto& window) {
        uint8_t* out = grown.get()[y];
        for (int x = 0; x < width; ++x) out[x] = window.sum[x] > 0 ? 255 : 0;
      });
  for (int y = 0; y < height; ++y) {
    uint8_t* m = mask[y];
    const uint8_t* g = grown.get()[y];
    for (int x = 0; x < width; ++x) {
      m[x] = static_cast<uint8_t>(g[x] == 255 ? (m[x] & 127) : (m[x] | 128));
    }
  }
}

void FillForegroundHoles(int width, int height, RowImage x) {
  constexpr uint8_t kOpen = 255;     // background not yet reached from the border
  constexpr uint8_t kOutside = 127;  // background reached from the border
  for (int j = 0; j < height; ++j) {
    for (int k = 0; k < width; ++k) x[j][k] = (x[j][k] & 128) ? kOpen : 0;
  }
  for (int j = 0; j < height; ++j) {
    for (int k = 0; k < width; ++k) {
      const bool border = j == 0 || k == 0 || j == height - 1 || k == width - 1;
      if (border && x[j][k] == kOpen) x[j][k] = kOutside;
    }
  }
  auto visit = [&](int j, int k) -> bool {
    if (x[j][k] != kOpen) return false;
    if (x[j][k - 1] != kOutside && x[j - 1][k] != kOutside && x[j][k + 1] != kOutside &&
        x[j + 1][k] != kOutside) {
      return false;
    }
    x[j][k] = kOutside;
    // Straight runs let one visit mark whole stretches of background.
    for (int i = j - 1; i >= 0 && x[i][k] == kOpen; --i) x[i][k] = kOutside;
    for (int i = j + 1; i < height && x[i][k] == kOpen; ++i) x[i][k] = kOutside;
    for (int i = k - 1; i >= 0 && x[j][i] == kOpen; --i) x[j][i] = kOutside;
    for (int i = k + 1; i < width && x[j][i] == kOpen; ++i) x[j][i] = kOutside;
    return true;
  };
  if (height > 2 && width > 2) {
    // Four scans at once, from each corner, until a pass changes nothing.
    for (bool changed = true; changed;) {
      changed = false;
      for (int j = 1; j <= height - 2; ++j) {
        const int jr = height - 1 - j;
        for (int k = 1; k <= width - 2; ++k) {
          const int kr = width - 1 - k;
          changed |= visit(j, k);
          changed |= visit(j, kr);
          changed |= visit(jr, k);
          changed |= visit(jr, kr);
        }
      }
    }
  }
  for (int j = 0; j < height; ++j) {
    for (int k = 0; k < width; ++k) x[j][k] = x[j][k] == kOutside ? 255 : 0;
  }
}

}  // namespace vamor
