// Image conditioning: neighbourhood filters, the oriented line filter,
// density-adaptive binarisation and the re-smoothing along the ridge flow.
#pragma once

#include <cstdint>

#include "core/row_image.h"
#include "flow/flow.h"

namespace vamor {

// --- Neighbourhood filters (windows clipped at the border, means divide by
// the number of pixels summed; every pass reads the input as it was on entry).
void Mean3x3(int width, int height, RowImage image);
void BoxMean(int width, int height, RowImage image, int radius);
void NormalizeContrast(int width, int height, const RowImage source, RowImage target, int radius);
void BinarizeLocalMean(int width, int height, RowImage image, int radius);
void MajorityClean(int width, int height, RowImage image);

// --- Oriented line filter.
struct LineFilterKernels {
  int32_t centreWeight[120];
  int32_t tapCount[120];
  int32_t tapDy[120][18];
  int32_t tapDx[120][18];
  int32_t tapWeight[120][18];
};
const LineFilterKernels& LineFilterTable();
// Filtered value of (x, y) for orientation c (0..119, or 127 for the 3x3 mean).
// `source` is indexed by row; only rows y - 6 .. y + 6 (inside the raster) are read.
uint8_t ApplyLineFilter(const uint8_t* const* source, int width, int height, int x, int y, int c);
void SmoothAlongFlow(int width, int height, RowImage image, const RowImage mask);

// --- Density-adaptive binarisation.
extern const int32_t EdgeDensityFactor[120];
void BinarizeDualMean(int width, int height, const RowImage image, RowImage work, int smallRadius,
                      int largeRadius);
void ComputeEdgeDensity(int width, int height, RowImage work, const RowImage mask, int radius);
void BinarizeByDensity(int width, int height, RowImage image, const RowImage work, int high,
                       int low, int smallRadius, int midRadius, int largeRadius);

// --- Re-smoothing along freshly estimated flow.
// Orientation and disorder of a window from its absolute-difference sums, the
// diagonal sums scaled by 71 / 100 for their longer step.
LocalOrientation EstimateWindowOrientation(const DirectionalSums& sums);
void SmoothAlongLocalFlow(int width, int height, RowImage image, int radius, int passes);
void GradeFlowCoherence(int width, int height, const RowImage image, RowImage mask, RowImage work,
                        int singularCount, const int* singularX, const int* singularY, int radius,
                        int ratioCap, int ratioFloor, int levelBase, int levelSpan);
void RepeatFlowSmoothing(int width, int height, RowImage image, const RowImage mask, RowImage work);
// Smoothing level 0..7 of a foreground pixel whose window has variation ratio
// (flow disorder) g.
int CoherenceLevel(int g, int ratioCap, int ratioFloor, int levelBase, int levelSpan);

}  // namespace vamor
