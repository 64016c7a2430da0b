#include "extract/extract_features.h"

#include <algorithm>
#include <cstring>

#include "condition/condition.h"
#include "flow/flow.h"
#include "minutiae/minutiae.h"

namespace vamor {
namespace {

void DumpRaster(int width, int height, const RowImage image, uint8_t* out) {
  if (out == nullptr) return;
  for (int y = 0; y < height; ++y) {
    std::memcpy(out + static_cast<size_t>(y) * width, image[y], static_cast<size_t>(width));
  }
}

void CopyBlocksToGrid(int cols, int rows, const RowImage blockOrientation, DirectionGrid* grid) {
  grid->cols = std::min(cols, kMaxGridSide);
  grid->rows = std::min(rows, kMaxGridSide);
  for (int r = 0; r < grid->rows; ++r) {
    std::memcpy(grid->cells[r], blockOrientation[r], static_cast<size_t>(grid->cols));
  }
}

// Bit 7 from `holes`, the orientation bits from `mask`.
void MergeBackground(int width, int height, const RowImage holes, RowImage mask) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      mask[y][x] = static_cast<uint8_t>((holes[y][x] & 128) | (mask[y][x] & 127));
    }
  }
}

void Binarize(int width, int height, RowImage image, const RowImage work, const ExtractContext& c) {
  if (c.adaptiveBinarize != 0) {
    BinarizeByDensity(width, height, image, work, c.densityHigh, c.densityLow, c.binRadiusSmall,
                      c.binRadiusMid, c.binRadiusLarge);
  } else {
    BinarizeLocalMean(width, height, image, c.binRadiusMid);
  }
}

}  // namespace

int ExtractFeatures(int width, int height, RowImage image, FeatureSet* fs, const ExtractContext& c,
                    const ExtractOptions& options) {
  ExtractionDumps* dumps = options.dumps;

  // 1. Working rasters; the grey copy only when minutiae are verified on it.
  ScopedRowImage work(width, height);
  ScopedRowImage mask(width, height);
  ScopedRowImage greyImage;
  if (c.greyVerify != 0) {
    greyImage = ScopedRowImage(width, height);
    CopyRowImage(width, height, image, greyImage);
  }

  // 2-3. Smoothing and contrast normalisation into work.
  Mean3x3(width, height, image);
  if (c.extraSmoothing != 0) Mean3x3(width, height, image);
  CopyRowImage(width, height, image, work);
  BoxMean(width, height, work, c.meanRadius);
  NormalizeContrast(width, height, image, work, c.contrastRadius);
  Mean3x3(width, height, work);
  Mean3x3(width, height, work);
  if (c.extraSmoothing != 0) Mean3x3(width, height, work);
  if (dumps != nullptr) DumpRaster(width, height, work, dumps->conditionedImage);

  // 4-6. Block orientation field, the direction grid and singular candidates.
  SingularCandidates candidates;
  {
    int cols = 0;
    int rows = 0;
    BlockGridSize(width, height, &cols, &rows);
    ScopedRowImage blockOrientation(cols, rows);
    ScopedRowImage blockDisorder(cols, rows);
    EstimateBlockOrientation(width, height, work, cols, rows, blockOrientation, blockDisorder,
                             c.blockFlatLevel);
    RejectUnreliableBlocks(cols, rows, blockOrientation, blockDisorder, c.blockDisorderLimit);
    CopyBlocksToGrid(cols, rows, blockOrientation, &fs->grid);
    FindSingularCandidates(cols, rows, blockOrientation, &candidates);
  }

  // 7-9. Pixel flow field, singular points, foreground segmentation.
  BuildFlowField(width, height, work, mask, c.flowOrientRadius, c.flowDisorderRadius,
                 c.pixelFlatLevel, c.flowSquared);
  if (dumps != nullptr) {
    DumpRaster(width, height, mask, dumps->orientationField);
    DumpRaster(width, height, work, dumps->disorderMap);
  }
  LocateSingularPoints(width, height, mask, &candidates, fs);
  const int disorderScore =
      SegmentForeground(width, height, mask, work, fs->singularCount, fs->singularX, fs->singularY,
                        c.segmentRadius, c.structureLimit);

  // 10-11. Optional mask repair.
  if (c.growMask != 0) GrowForeground(width, height, mask, 5);
  if (c.fillMaskHoles != 0) {
    CopyRowImage(width, height, mask, work);
    FillForegroundHoles(width, height, work);
    MergeBackground(width, height, work, mask);
  }
  if (dumps != nullptr) {
    DumpRaster(width, height, mask, dumps->foregroundMask);
    dumps->disorderScore = disorderScore;
  }

  // The background bits are final here; nothing later enters the quality.
  const int foregroundPercent = ForegroundPercent(width, height, mask);
  if (dumps != nullptr) dumps->foregroundPercent = foregroundPercent;

  if (!options.qualityOnly) {
    // 12-15. Enhancement and binarisation along the flow.
    SmoothAlongFlow(width, height, image, mask);
    if (c.adaptiveBinarize != 0) {
      BinarizeDualMean(width, height, image, work, c.binRadiusSmall, c.binRadiusLarge);
      ComputeEdgeDensity(width, height, work, mask, c.densityRadius);
      BoxMean(width, height, work, c.densitySmoothRadius);
      BinarizeByDensity(width, height, image, work, c.densityHigh, c.densityLow, c.binRadiusSmall,
                        c.binRadiusMid, c.binRadiusLarge);
    } else {
      BinarizeLocalMean(width, height, image, c.binRadiusMid);
    }
    // Each count is tested on its own: levels near INT_MAX must not add up
    // to a sum that wraps to 0 and skips the re-smoothing.
    const bool gradeCoherence = c.levelBase != 0 || c.levelSpan != 0;
    if (c.flowSmoothPasses != 0 || gradeCoherence) {
      if (c.flowSmoothPasses != 0) {
        SmoothAlongLocalFlow(width, height, image, c.flowSmoothRadius, c.flowSmoothPasses);
      }
      if (gradeCoherence) {
        GradeFlowCoherence(width, height, image, mask, work, fs->singularCount, fs->singularX,
                           fs->singularY, c.coherenceRadius, c.ratioCap, c.ratioFloor, c.levelBase,
                           c.levelSpan);
        RepeatFlowSmoothing(width, height, image, mask, work);
      }
      Binarize(width, height, image, work, c);
    }
    MajorityClean(width, height, image);
    if (dumps != nullptr) DumpRaster(width, height, image, dumps->binaryImage);

    // 16-17. The skeleton stages work on a copy of the binary image.
    CopyRowImage(width, height, image, work);
  }
  fs->quality = static_cast<uint8_t>(foregroundPercent);

  if (!options.qualityOnly) {
    // 18-20. Skeleton, repair, minutiae.
    ThinSkeleton(width, height, work, c.thinMaxIterations);
    BridgeRidgeGaps(width, height, work, mask);
    CleanSkeletonJunctions(width, height, work, mask);
    DetectMinutiae(width, height, work, mask, fs);
    const int greyCheck = (c.greyVerify != 0 && disorderScore <= 95) ? 1 : 0;
    FilterMinutiae(width, height, greyImage, mask, fs, c.opposedPairFilter, greyCheck);
    CompactMinutiae(fs);
    if (dumps != nullptr) {
      DumpRaster(width, height, work, dumps->skeleton);
      DumpRaster(width, height, mask, dumps->refinedMask);
    }
  } else {
    fs->minutiaCount = 0;
  }

  // 21-23. The rasters are released on return; the final quality.
  fs->quality = static_cast<uint8_t>(QualityScore(fs->quality, disorderScore));
  if (c.returnScore != 0) return disorderScore;
  return static_cast<uint8_t>(disorderScore) < c.disorderPassLimit ? 1 : 0;
}

}  // namespace vamor
