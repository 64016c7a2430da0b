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

// One delivered row: orientations into maskRow, disorder into workRow.
template <typename T, bool kSquared, int kOutputs>
void FlowRow(int width, const DirectionalSumsOf<T>* sums, int64_t flat, uint8_t* maskRow,
             uint8_t* workRow) {
  for (int x = 0; x < width; ++x) {
    const DirectionalSumsOf<T>& s = sums[x];
    const T vf = kSquared ? s.f / 2 : DiagonalScale(s.f);
    const T vr = kSquared ? s.r / 2 : DiagonalScale(s.r);
    const OrientationSector<T> e = EstimateOrientationSector<T>(s.h, vf, s.v, vr);
    if (kOutputs & kOrientation) {
      maskRow[x] = static_cast<uint8_t>((maskRow[x] & 128) | e.orientation);
    }
    // Flat windows need no disorder.
    if (kOutputs & kDisorder) {
      workRow[x] = static_cast<uint8_t>(e.vmax <= flat ? 255 : SectorDisorder(e));
    }
  }
}

template <bool kSquared, int kOutputs>
void RunFlowWindow(int width, int height, RowImage work, RowImage mask, int radius, int flatLevel) {
  if (width <= 0 || height <= 0) return;
  const int64_t flat = FlatThreshold(radius, flatLevel);
  WithDirectionalWindow(width, height, work, radius, kSquared, [&](auto& window) {
    using Window = std::decay_t<decltype(window)>;
    using T = typename Window::Value;
    std::vector<typename Window::Sums> sums(static_cast<size_t>(width));
    int y = 0;
    // The window keeps its own copies of the rows it still reads, so the grey
    // row may be replaced as soon as it is delivered.
    while (window.NextRow(&y, sums.data())) {
      FlowRow<T, kSquared, kOutputs>(width, sums.data(), flat, mask != nullptr ? mask[y] : nullptr,
                                     work[y]);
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
  RunFlowWindow<false, kOrientation | kDisorder>(width, height, work, mask, radius, flatLevel);
}

void EstimatePixelOrientation(int width, int height, const RowImage work, RowImage mask, int radius,
                              bool squared) {
  if (squared) {
    RunFlowWindow<true, kOrientation>(width, height, work, mask, radius, 0);
  } else {
    RunFlowWindow<false, kOrientation>(width, height, work, mask, radius, 0);
  }
}

void EstimatePixelDisorder(int width, int height, RowImage work, int radius, int flatLevel) {
  RunFlowWindow<false, kDisorder>(width, height, work, nullptr, radius, flatLevel);
}

}  // namespace vamor
