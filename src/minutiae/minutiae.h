// Skeleton and minutiae: thinning, walking primitives, gap bridging, junction
// tracing and clean-up, minutia detection and filtering. The skeleton is a
// raster in which exactly 0 is a ridge pixel.
#pragma once

#include <cstdint>

#include "core/feature_set.h"
#include "core/row_image.h"

namespace vamor {

void ThinSkeleton(int width, int height, RowImage image, int maxIterations);
void BridgeRidgeGaps(int width, int height, RowImage skeleton, const RowImage mask);
void CleanSkeletonJunctions(int width, int height, RowImage skeleton, const RowImage mask);
void DetectMinutiae(int width, int height, RowImage skeleton, const RowImage mask,
                    FeatureSet* featureSet);
void FilterMinutiae(int width, int height, const RowImage greyImage, const RowImage mask,
                    FeatureSet* featureSet, int pairFilter, int greyCheck);

}  // namespace vamor
