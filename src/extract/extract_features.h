// The extraction driver: conditioning, flow analysis, enhancement, skeleton
// and minutiae, then the quality score.
#pragma once

#include <cstdint>

#include "extract/context_record.h"
#include "core/feature_set.h"
#include "core/row_image.h"

namespace vamor {

// Copies of intermediate rasters for tools that want to show them. The
// driver fills a field only when it is non-null; each must point to a buffer
// of width * height bytes (row-major). The public entry passes none.
struct ExtractionDumps {
  uint8_t* conditionedImage = nullptr;  // smoothed, contrast-stretched grey image
  uint8_t* orientationField = nullptr;  // pixel orientations 0..119, 127 unknown
  uint8_t* foregroundMask = nullptr;    // FlowMask after segmentation and repair
  uint8_t* disorderMap = nullptr;       // per-pixel disorder, 0..255
  uint8_t* binaryImage = nullptr;       // binarised, cleaned ridges (0 ridge)
  uint8_t* skeleton = nullptr;          // thinned and repaired skeleton (0 ridge)
  uint8_t* refinedMask = nullptr;       // FlowMask with the refined orientations
  // The 500 dpi image the extraction starts from (filled by ExtractTemplateWith,
  // which does the resampling; the driver leaves it alone).
  uint8_t* resampledImage = nullptr;
  int disorderScore = -1;  // set by every run that fills dumps
  int foregroundPercent = -1;
};

struct ExtractOptions {
  // Stop once the foreground mask is final: the quality is complete (the
  // later stages never enter it) but minutiae stay empty.
  bool qualityOnly = false;
  ExtractionDumps* dumps = nullptr;
};

// Runs the whole extraction on a 500 dpi image (changed in place) and fills
// featureSet. Returns the disorderScore when context.returnScore is set,
// otherwise 1 when the extraction passed and 0 when not. Throws
// std::bad_alloc when memory runs out.
int ExtractFeatures(int width, int height, RowImage image, FeatureSet* featureSet,
                    const ExtractContext& context, const ExtractOptions& options = {});

// The settings records the driver hands to the stages, taken from a context
// (declared with their stages in flow/flow.h and condition/condition.h).
struct FlowFieldSettings;
struct DensityBinarization;
struct CoherenceGrading;
FlowFieldSettings FlowFieldSettingsOf(const ExtractContext& context);
DensityBinarization DensityBinarizationOf(const ExtractContext& context);
CoherenceGrading CoherenceGradingOf(const ExtractContext& context);

// Foreground pixels off the outermost rows and columns, times 100, over the
// full pixel count.
int ForegroundPercent(int width, int height, const RowImage mask);

// Quality 0..120 from the foreground percentage P and the disorderScore S.
int QualityScore(int foregroundPercent, int disorderScore);

// Every intermediate of the quality formula, for showing how a score arises:
// t = (255 - S) * 100 / 256, v = t + t / 2, A = 100 - P, B = 100 - v,
// D = A^2 + 2 B^2, the terms X and Y, and quality = 2 trunc(X) + trunc(Y).
struct QualityTerms {
  int P, S, t, v, A, B, D;
  double X, Y;
  int quality;
};
QualityTerms ComputeQualityTerms(int foregroundPercent, int disorderScore);

}  // namespace vamor
