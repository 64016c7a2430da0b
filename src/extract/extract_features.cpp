#include "extract/extract_features.h"

#include <algorithm>
#include <cstring>

#include "condition/condition.h"
#include "flow/flow.h"
#include "minutiae/minutiae.h"

// The driver owns three full-size rasters besides the caller's image: `work`,
// `mask` and, when minutiae are verified on the grey values, `greyImage`.
// `work` holds one map after another, and each phase gives the map it holds
// a name of its own (`RowImage disorder = work;`): the conditioned image, the
// disorder map, the hole-filled mask copy, the edge density map with the
// smoothing levels in its low bits, and at the end the skeleton. `mask` is
// the flow mask throughout: orientations in bits 0..6, background in bit 7.
namespace vamor {
namespace {

void DumpRaster(int width, int height, const RowImage image, uint8_t* out) {
  if (out == nullptr) return;
  for (int y = 0; y < height; ++y) {
    std::memcpy(out + static_cast<size_t>(y) * width, image[y], static_cast<size_t>(width));
  }
}

// --- Conditioning.

// Smooths the image in place and writes its contrast-normalised, smoothed
// copy into `conditioned`, the input of the flow analysis.
void ConditionImage(int width, int height, RowImage image, RowImage conditioned,
                    const ExtractContext& c) {
  Mean3x3(width, height, image);
  if (c.extraSmoothing != 0) Mean3x3(width, height, image);
  RowImage localMean = conditioned;
  CopyRowImage(width, height, image, localMean);
  BoxMean(width, height, localMean, c.meanRadius);
  NormalizeContrast(width, height, image, conditioned, c.contrastRadius);
  Mean3x3(width, height, conditioned);
  Mean3x3(width, height, conditioned);
  if (c.extraSmoothing != 0) Mean3x3(width, height, conditioned);
}

// --- Flow analysis.

void CopyBlocksToGrid(int cols, int rows, const RowImage blockOrientation, DirectionGrid* grid) {
  grid->cols = std::min(cols, kMaxGridSide);
  grid->rows = std::min(rows, kMaxGridSide);
  for (int r = 0; r < grid->rows; ++r) {
    std::memcpy(grid->cells[r], blockOrientation[r], static_cast<size_t>(grid->cols));
  }
}

// The block orientation field of the conditioned image: copied into the
// direction grid and searched for singular point candidates. Its two block
// rasters live only as long as this call.
void AnalyseBlockField(int width, int height, const RowImage conditioned, const ExtractContext& c,
                       DirectionGrid* grid, SingularCandidates* candidates) {
  int cols = 0;
  int rows = 0;
  BlockGridSize(width, height, &cols, &rows);
  ScopedRowImage blockOrientation(cols, rows);
  ScopedRowImage blockDisorder(cols, rows);
  EstimateBlockOrientation(width, height, conditioned, cols, rows, blockOrientation, blockDisorder,
                           c.blockFlatLevel);
  RejectUnreliableBlocks(cols, rows, blockOrientation, blockDisorder, c.blockDisorderLimit);
  CopyBlocksToGrid(cols, rows, blockOrientation, grid);
  FindSingularCandidates(cols, rows, blockOrientation, candidates);
}

// Bit 7 from `holes`, the orientation bits from `mask`.
void MergeBackground(int width, int height, const RowImage holes, RowImage mask) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      mask[y][x] = static_cast<uint8_t>((holes[y][x] & 128) | (mask[y][x] & 127));
    }
  }
}

// The optional repairs of the background bits; `scratch` is free to use.
void RepairForeground(int width, int height, RowImage mask, RowImage scratch,
                      const ExtractContext& c) {
  if (c.growMask != 0) GrowForeground(width, height, mask, 5);
  if (c.fillMaskHoles != 0) {
    RowImage holes = scratch;
    CopyRowImage(width, height, mask, holes);
    FillForegroundHoles(width, height, holes);
    MergeBackground(width, height, holes, mask);
  }
}

// From the conditioned image in `work`: the pixel flow field into `mask`
// with the disorder map over `work`, the singular points into the feature
// set, and the foreground in bit 7 of `mask`. Returns the disorderScore.
int AnalyseFlow(int width, int height, RowImage work, RowImage mask, const ExtractContext& c,
                FeatureSet* fs, ExtractionDumps* dumps) {
  SingularCandidates candidates;
  AnalyseBlockField(width, height, work, c, &fs->grid, &candidates);

  BuildFlowField(width, height, work, mask, FlowFieldSettingsOf(c));
  RowImage disorder = work;
  if (dumps != nullptr) {
    DumpRaster(width, height, mask, dumps->orientationField);
    DumpRaster(width, height, disorder, dumps->disorderMap);
  }
  LocateSingularPoints(width, height, mask, &candidates, fs);
  const int disorderScore = SegmentForeground(width, height, mask, disorder, SingularPointsOf(*fs),
                                              c.segmentRadius, c.structureLimit);
  RepairForeground(width, height, mask, work, c);
  return disorderScore;
}

// --- Enhancement.

// The one binarisation rule: by the edge density map when the context asks
// for adaptive binarisation, else against the local mean. The first
// binarisation by density takes it in two steps around the mapping of the
// density (BinarizeByEdgeDensity).
void BinarizeRidges(int width, int height, RowImage image, const RowImage density,
                    const ExtractContext& c) {
  if (c.adaptiveBinarize != 0) {
    BinarizeByDensity(width, height, image, density, DensityBinarizationOf(c));
  } else {
    BinarizeLocalMean(width, height, image, c.binRadiusMid);
  }
}

// The smoothed edge density of the image's dual-mean binarisation, over
// `density`, and the first binarisation by it. The image's mean codes wait in
// the image while the density is mapped.
void BinarizeByEdgeDensity(int width, int height, RowImage image, RowImage density,
                           const RowImage mask, const ExtractContext& c) {
  const DensityBinarization settings = DensityBinarizationOf(c);
  BinarizeDualMeanWithCodes(width, height, image, density, settings);
  ComputeEdgeDensity(width, height, density, mask, c.densityRadius);
  BoxMean(width, height, density, c.densitySmoothRadius);
  BinarizeMeanCodesByDensity(width, height, image, density, settings);
}

// Smooths the image along the flow, binarises it, smooths the binary image
// again along freshly estimated flow and binarises once more; `work` holds
// the density map and the smoothing levels, `mask` takes the refined
// orientations. Ends with the cleaned binary image in `image`.
void EnhanceRidges(int width, int height, RowImage image, RowImage work, RowImage mask,
                   const FeatureSet& fs, const ExtractContext& c) {
  SmoothAlongFlow(width, height, image, mask);
  RowImage density = work;
  if (c.adaptiveBinarize != 0) {
    BinarizeByEdgeDensity(width, height, image, density, mask, c);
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
      // The levels take the low three bits of the density map, which
      // RepeatFlowSmoothing counts back down to 0.
      RowImage levels = work;
      GradeFlowCoherence(width, height, image, mask, levels, SingularPointsOf(fs),
                         CoherenceGradingOf(c));
      RepeatFlowSmoothing(width, height, image, mask, levels);
    }
    BinarizeRidges(width, height, image, density, c);
  }
  MajorityClean(width, height, image);
}

// --- Minutiae.

// Thins the binary image held in `skeleton`, repairs the skeleton, and
// detects and filters the minutiae into the feature set.
void FindMinutiae(int width, int height, RowImage skeleton, const RowImage mask,
                  const RowImage greyImage, int disorderScore, const ExtractContext& c,
                  FeatureSet* fs) {
  ThinSkeleton(width, height, skeleton, c.thinMaxIterations);
  BridgeRidgeGaps(width, height, skeleton, mask);
  CleanSkeletonJunctions(width, height, skeleton, mask);
  DetectMinutiae(width, height, skeleton, mask, fs);
  const int greyCheck = (c.greyVerify != 0 && disorderScore <= 95) ? 1 : 0;
  FilterMinutiae(width, height, greyImage, mask, fs, c.opposedPairFilter, greyCheck);
  CompactMinutiae(fs);
}

}  // namespace

FlowFieldSettings FlowFieldSettingsOf(const ExtractContext& c) {
  return {c.flowOrientRadius, c.flowDisorderRadius, c.pixelFlatLevel, c.flowSquared};
}

DensityBinarization DensityBinarizationOf(const ExtractContext& c) {
  return {c.densityHigh, c.densityLow, c.binRadiusSmall, c.binRadiusMid, c.binRadiusLarge};
}

CoherenceGrading CoherenceGradingOf(const ExtractContext& c) {
  return {c.coherenceRadius, c.ratioCap, c.ratioFloor, c.levelBase, c.levelSpan};
}

int ExtractFeatures(int width, int height, RowImage image, FeatureSet* fs, const ExtractContext& c,
                    const ExtractOptions& options) {
  ExtractionDumps* dumps = options.dumps;

  // The grey copy only when minutiae are verified on it.
  // `work` is first written whole by a copy; `mask` keeps bit 7 clear
  // until the segmentation sets it, so it starts zero-filled.
  ScopedRowImage work(width, height, ScopedRowImage::kForOverwrite);
  ScopedRowImage mask(width, height);
  ScopedRowImage greyImage;
  if (c.greyVerify != 0) {
    greyImage = ScopedRowImage(width, height, ScopedRowImage::kForOverwrite);
    CopyRowImage(width, height, image, greyImage);
  }

  RowImage conditioned = work;
  ConditionImage(width, height, image, conditioned, c);
  if (dumps != nullptr) DumpRaster(width, height, conditioned, dumps->conditionedImage);

  const int disorderScore = AnalyseFlow(width, height, work, mask, c, fs, dumps);
  if (dumps != nullptr) {
    DumpRaster(width, height, mask, dumps->foregroundMask);
    dumps->disorderScore = disorderScore;
  }

  // The background bits are final here; nothing later enters the quality.
  // The feature set's quality holds the foreground percentage until the
  // final formula replaces it.
  const int foregroundPercent = ForegroundPercent(width, height, mask);
  if (dumps != nullptr) dumps->foregroundPercent = foregroundPercent;
  fs->quality = static_cast<uint8_t>(foregroundPercent);

  if (!options.qualityOnly) {
    EnhanceRidges(width, height, image, work, mask, *fs, c);
    if (dumps != nullptr) DumpRaster(width, height, image, dumps->binaryImage);
    // The skeleton stages work on a copy of the binary image.
    RowImage skeleton = work;
    CopyRowImage(width, height, image, skeleton);
    FindMinutiae(width, height, skeleton, mask, greyImage, disorderScore, c, fs);
    if (dumps != nullptr) {
      DumpRaster(width, height, skeleton, dumps->skeleton);
      DumpRaster(width, height, mask, dumps->refinedMask);
    }
  } else {
    fs->minutiaCount = 0;
  }

  // The rasters are released on return.
  fs->quality = static_cast<uint8_t>(QualityScore(fs->quality, disorderScore));
  if (c.returnScore != 0) return disorderScore;
  return static_cast<uint8_t>(disorderScore) < c.disorderPassLimit ? 1 : 0;
}

}  // namespace vamor
