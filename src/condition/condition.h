// Image conditioning: neighbourhood filters, the oriented line filter,
// density-adaptive binarisation and the re-smoothing along the ridge flow.
#pragma once

#include <cstdint>
#include <vector>

#include "condition/line_filter_rows.h"
#include "core/row_image.h"
#include "flow/flow.h"

namespace vamor {

// --- Neighbourhood filters (windows clipped at the border, means divide by
// the number of pixels summed; every pass reads the input as it was on entry).
void Mean3x3(int width, int height, RowImage image);
void BoxMean(int width, int height, RowImage image, int radius);
void NormalizeContrast(int width, int height, const RowImage source, RowImage target, int radius);
// The contrast stretch of one row: each pixel v of `source` with the local
// mean m and mean deviation d to 0 at or below max(0, m - d), 255 at or above
// min(255, m + d) and proportionally between; v itself where d is 0.
void StretchRow(int width, const uint8_t* source, const uint8_t* mean, const uint8_t* deviation,
                uint8_t* out);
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
// The thresholds and the three window radii of BinarizeByDensity.
struct DensityBinarization {
  int high;  // density above which the small window decides
  int low;   // density below which the large window decides
  int smallRadius;
  int midRadius;
  int largeRadius;
};
void BinarizeByDensity(int width, int height, RowImage image, const RowImage density,
                       const DensityBinarization& settings);
// The first binarisation by density in two steps around the density map, for
// an image that nothing changes in between: BinarizeDualMeanWithCodes writes
// BinarizeDualMean's result (the small and large windows) into `work` and
// replaces each pixel of `image` by its mean code, bit 0, 1 or 2 set where
// the pixel is at least the mean of the small, middle or large window; the
// three windows slide together once. BinarizeMeanCodesByDensity then turns
// the codes into what BinarizeByDensity gives on the image they came from.
void BinarizeDualMeanWithCodes(int width, int height, RowImage image, RowImage work,
                               const DensityBinarization& settings);
void BinarizeMeanCodesByDensity(int width, int height, RowImage codes, const RowImage density,
                                const DensityBinarization& settings);

// --- Re-smoothing along freshly estimated flow.
// Orientation and disorder of a window from its absolute-difference sums (see
// EstimateWindowSector).
LocalOrientation EstimateWindowOrientation(const DirectionalSums& sums);
void SmoothAlongLocalFlow(int width, int height, RowImage image, int radius, int passes);
// The window radius and the ratio-to-level rule of GradeFlowCoherence.
struct CoherenceGrading {
  int radius;
  int ratioCap;    // ratios above it count as the cap
  int ratioFloor;  // ratios at or below it give levelBase
  int levelBase;
  int levelSpan;  // levels added between the floor and the cap
};
void GradeFlowCoherence(int width, int height, const RowImage image, RowImage mask, RowImage work,
                        const SingularPointList& singular, const CoherenceGrading& grading);
void RepeatFlowSmoothing(int width, int height, RowImage image, const RowImage mask, RowImage work);
// Smoothing level 0..7 of a foreground pixel whose window has variation ratio
// (flow disorder) g.
int CoherenceLevel(int g, const CoherenceGrading& grading);

}  // namespace vamor
