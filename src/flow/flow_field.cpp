// Pixel flow field: the orientation of every pixel into the mask's low bits
// and its ridge disorder over the working image, from the sliding
// four-direction window around it.
#include <algorithm>
#include <type_traits>

#include "core/scratch_vector.h"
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

// One delivered row: orientations into maskRow, disorder into workRow;
// orientation is a row of scratch.
template <typename T, bool kSquared, int kOutputs>
void FlowRow(int width, const DirectionalSumsOf<T>* sums, int64_t flat, uint8_t* orientation,
             uint8_t* maskRow, uint8_t* workRow) {
  if constexpr (kSquared) {
    for (int x = 0; x < width; ++x) {
      const DirectionalSumsOf<T>& s = sums[x];
      orientation[x] = static_cast<uint8_t>(
          EstimateOrientationSector<T>(s.h, s.f / 2, s.v, s.r / 2).orientation);
    }
  } else {
    // Flat windows get no disorder.
    EstimateWindowRow(width, sums, orientation, (kOutputs & kDisorder) ? workRow : nullptr, flat);
  }
  if (kOutputs & kOrientation) {
    for (int x = 0; x < width; ++x) {
      maskRow[x] = static_cast<uint8_t>((maskRow[x] & 128) | orientation[x]);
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
    ScratchVector<typename Window::Sums> sums(static_cast<size_t>(width));
    ScratchVector<uint8_t> orientation(static_cast<size_t>(width));
    int y = 0;
    // The window keeps its own copies of the rows it still reads, so the grey
    // row may be replaced as soon as it is delivered.
    while (window.NextRow(&y, sums.data())) {
      FlowRow<T, kSquared, kOutputs>(width, sums.data(), flat, orientation.data(),
                                     mask != nullptr ? mask[y] : nullptr, work[y]);
    }
  });
}

}  // namespace

void BuildFlowField(int width, int height, RowImage work, RowImage mask,
                    const FlowFieldSettings& s) {
  if (s.orientRadius == s.disorderRadius && s.squared == 0) {
    EstimateFlowField(width, height, work, mask, s.orientRadius, s.flatLevel);
    return;
  }
  // The orientation pass leaves work untouched, so both read the grey values.
  EstimatePixelOrientation(width, height, work, mask, s.orientRadius, s.squared != 0);
  EstimatePixelDisorder(width, height, work, s.disorderRadius, s.flatLevel);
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
