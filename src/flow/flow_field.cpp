// Pixel flow field: the orientation of every pixel into the mask's low bits
// and its ridge disorder over the working image, from the sliding
// four-direction window around it.
#include <algorithm>
#include <type_traits>
#include <vector>

#include "flow/flow.h"

namespace vamor {
namespace {

enum Outputs { kOrientation = 1, kDisorder = 2 };

// Flat when the largest variation is at most b grey levels per pixel pair over
// the full window area, even where the border clips the window.
int64_t FlatThreshold(int radius, int flatLevel) {
  // Larger radii give a threshold no window sum can exceed either way.
  const int64_t side = 2 * static_cast<int64_t>(std::min(std::max(radius, 0), 1 << 20)) + 1;
  return 2 * side * side * flatLevel;
}

void RunFlowWindow(int width, int height, RowImage work, RowImage mask, int radius, bool squared,
                   int flatLevel, int outputs) {
  if (width <= 0 || height <= 0) return;
  const int64_t flat = FlatThreshold(radius, flatLevel);
  WithDirectionalWindow(width, height, work, radius, squared, [&](auto& window) {
    using Window = std::decay_t<decltype(window)>;
    using Sums = typename Window::Sums;
    using T = typename Window::Value;
    std::vector<Sums> sums(static_cast<size_t>(width));
    int y = 0;
    while (window.NextRow(&y, sums.data())) {
      uint8_t* maskRow = mask != nullptr ? mask[y] : nullptr;
      uint8_t* workRow = work[y];
      for (int x = 0; x < width; ++x) {
        const Sums& s = sums[x];
        const T vf = squared ? s.f / 2 : (71 * s.f) / 100;
        const T vr = squared ? s.r / 2 : (71 * s.r) / 100;
        const OrientationSector<T> e = EstimateOrientationSector<T>(s.h, vf, s.v, vr);
        if (outputs & kOrientation) {
          maskRow[x] = static_cast<uint8_t>((maskRow[x] & 128) | e.orientation);
        }
        // The window keeps its own copies of the rows it still reads, so the
        // grey row may be replaced as soon as it is delivered. Flat windows
        // need no disorder.
        if (outputs & kDisorder) {
          workRow[x] = static_cast<uint8_t>(e.vmax <= flat ? 255 : SectorDisorder(e));
        }
      }
    }
  });
}

}  // namespace

void BuildFlowField(int width, int height, RowImage work, RowImage mask, int orientRadius,
                    int disorderRadius, int flatLevel, int squared) {
  if (orientRadius == disorderRadius && squared == 0) {
    EstimateFlowField(width, height, work, mask, orientRadius, flatLevel);
    return;
  }
  // The orientation pass leaves work untouched, so both read the grey values.
  EstimatePixelOrientation(width, height, work, mask, orientRadius, squared != 0);
  EstimatePixelDisorder(width, height, work, disorderRadius, flatLevel);
}

void EstimateFlowField(int width, int height, RowImage work, RowImage mask, int radius,
                       int flatLevel) {
  RunFlowWindow(width, height, work, mask, radius, false, flatLevel, kOrientation | kDisorder);
}

void EstimatePixelOrientation(int width, int height, const RowImage work, RowImage mask, int radius,
                              bool squared) {
  RunFlowWindow(width, height, work, mask, radius, squared, 0, kOrientation);
}

void EstimatePixelDisorder(int width, int height, RowImage work, int radius, int flatLevel) {
  RunFlowWindow(width, height, work, nullptr, radius, false, flatLevel, kDisorder);
}

}  // namespace vamor
