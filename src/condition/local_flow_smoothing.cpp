// Smoothing along an orientation measured afresh at every pixel from the
// image itself, repeated over whole passes.
#include <type_traits>

#include "condition/condition.h"
#include "core/scratch_vector.h"
#include "flow/flow.h"

namespace vamor {

LocalOrientation EstimateWindowOrientation(const DirectionalSums& s) {
  const OrientationSector<int64_t> e = EstimateWindowSector(s);
  return {e.orientation, SectorDisorder(e), e.vmax};
}

void SmoothAlongLocalFlow(int width, int height, RowImage image, int radius, int passes) {
  if (width <= 0 || height <= 0) return;
  if (radius < 0) radius = 0;
  ScratchVector<uint8_t> orientation(static_cast<size_t>(width));
  for (int pass = 0; pass < passes; ++pass) {
    // Both the window and the filter keep their own copies of the rows they
    // still read, so each result row goes straight into the image.
    LineFilterRows filter(width, height, image);
    WithDirectionalWindow(width, height, image, radius, false, [&](auto& window) {
      using Window = std::decay_t<decltype(window)>;
      ScratchVector<typename Window::Sums> sums(static_cast<size_t>(width));
      int y = 0;
      while (window.NextRow(&y, sums.data())) {
        EstimateWindowRow(width, sums.data(), orientation.data(), nullptr, -1);
        filter.BeginRow(y);
        filter.FilterRow(orientation.data(), image[y]);
      }
    });
  }
}

}  // namespace vamor
