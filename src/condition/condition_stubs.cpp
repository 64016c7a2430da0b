// Placeholders until the enhancement stages land; removed stage by stage.
#include "condition/condition.h"

namespace vamor {
// The empty braces set all 120 factors to zero, so a share multiplied by one of them comes out as
// 0.
const int32_t EdgeDensityFactor[120] = {};
void BinarizeDualMean(int, int, const RowImage, RowImage, int, int) {}
void ComputeEdgeDensity(int, int, RowImage, const RowImage, int) {}
void BinarizeByDensity(int, int, RowImage, const RowImage, int, int, int, int, int) {}
void SmoothAlongLocalFlow(int, int, RowImage, int, int) {}
// Returns with both non-const rasters untouched, so they still hold whatever the caller left
// there.
void GradeFlowCoherence(int, int, const RowImage, RowImage, RowImage, int, const int*, const int*,
                        int, int, int, int, int) {}
void RepeatFlowSmoothing(int, int, RowImage, const RowImage, RowImage) {}
}  // namespace vamor
