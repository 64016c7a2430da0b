// Placeholders until the skeleton stages land; removed stage by stage.
#include "minutiae/minutiae.h"

namespace vamor {
void ThinSkeleton(int, int, RowImage, int) {}
void BridgeRidgeGaps(int, int, RowImage, const RowImage) {}
void CleanSkeletonJunctions(int, int, RowImage, const RowImage) {}
void DetectMinutiae(int, int, RowImage, const RowImage, FeatureSet* fs) { fs->minutiaCount = 0; }
void FilterMinutiae(int, int, const RowImage, const RowImage, FeatureSet*, int, int) {}
}  // namespace vamor
