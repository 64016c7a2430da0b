// Buffers for the driver's copies of the rasters the flow analysis makes,
// wired into an ExtractionDumps record.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/extract_features.h"

namespace test_dumps {

struct FlowDumps {
  explicit FlowDumps(size_t pixels)
      : resampled(pixels),
        conditioned(pixels),
        orientation(pixels),
        disorder(pixels),
        foreground(pixels) {
    dumps.resampledImage = resampled.data();
    dumps.conditionedImage = conditioned.data();
    dumps.orientationField = orientation.data();
    dumps.disorderMap = disorder.data();
    dumps.foregroundMask = foreground.data();
  }
  FlowDumps(const FlowDumps&) = delete;
  FlowDumps& operator=(const FlowDumps&) = delete;
  std::vector<uint8_t> resampled, conditioned, orientation, disorder, foreground;
  vamor::ExtractionDumps dumps;
};

}  // namespace test_dumps
