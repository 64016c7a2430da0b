// One analysis of a grey image: the extraction at 500 dpi, the template, the
// capture feedback, the standard minutia records and the stage rasters a
// caller asks for, in one call and one record. The tool, the Python and
// WebAssembly modules and the C feature library present this record; none of
// them runs a stage, the feedback or the encoder of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"  // the accepted resolutions and sizes, kMaxTemplateBytes
#include "core/feature_set.h"
#include "extract/capture_feedback.h"
#include "template/minutia_records.h"

namespace vamor {

// The resolution an image is analysed at and where that value came from: a
// static text the caller chooses ("option", "file", "default", ...), handed
// back unchanged so that every report can say why this resolution was used.
struct ImageResolution {
  int dpi = 500;
  const char* source = "default";
};

// What an analysis makes beyond the features and the template.
struct AnalysisRequest {
  // Stop once the foreground mask is final: the quality, the disorder score
  // and the foreground are complete, the minutiae stay empty.
  bool qualityOnly = false;
  // The capture feedback, read from the rasters while they exist, in the
  // words of `capture` (a CaptureKind).
  bool feedback = false;
  int capture = kCaptureLive;
  // Stage rasters handed back, each width x height bytes at 500 dpi.
  bool resampledImage = false;    // the 500 dpi image the extraction starts from
  bool conditionedImage = false;  // smoothed, contrast-stretched grey image
  bool orientationField = false;  // pixel orientations 0..119, 127 unknown
  bool disorderMap = false;       // per-pixel disorder 0..255
  bool foregroundMask = false;    // flow mask after segmentation and repair (bit 7 background)
  bool binaryImage = false;       // binarised, cleaned ridges (0 ridge)
  bool skeleton = false;          // thinned and repaired skeleton (0 ridge)
  // Minutia records, bits (1 << format) of kRecordIso, kRecordAnsi, kRecordXyt.
  unsigned records = 0;
};

struct Analysis {
  // 0 when the image was analysed; otherwise kResultBadResolution,
  // kResultBadImage, kResultOutOfMemory or kResultNoContext, with `error`
  // saying which limit the image broke (one line, no file name) and nothing
  // else filled.
  int status = 0;
  std::string error;
  // ExtractTemplate's result: 0 passed, kResultNotPassed, or the
  // disorderScore when the context's returnScore is set.
  int result = 0;
  bool passed = false;
  ImageResolution resolution;
  int imageWidth = 0;  // the size given
  int imageHeight = 0;
  int width = 0;  // the size at 500 dpi, the frame of every coordinate and raster
  int height = 0;
  int disorderScore = -1;
  int foregroundPercent = -1;
  std::unique_ptr<FeatureSet> features;  // quality, minutiae, singular points, grid
  std::vector<uint8_t> templateBytes;
  bool hasFeedback = false;
  CaptureFeedback feedback;
  std::vector<uint8_t> resampledImage, conditionedImage, orientationField, disorderMap,
      foregroundMask, binaryImage, skeleton;
  // records[format]: the record asked for, empty otherwise; none when one
  // of those asked for cannot be written (RecordFits: the image's size, or
  // a minutia beyond the 14-bit coordinates; recordError says why).
  std::vector<uint8_t> records[kRecordXyt + 1];
  std::string recordError;
};

// Why a width x height image at `resolution` cannot be analysed, naming the
// limit it breaks: the resolution range (with the resolution's source), a
// side too short or too long, the pixel count at 500 dpi. Empty when it can
// be; then NormalizedSize accepts the size too.
std::string ImageRefusal(int64_t width, int64_t height, const ImageResolution& resolution);

// Analyses `height` rows of `width` grey bytes at `resolution` under
// `context` (null: the process-wide default). Fills *out, reusing what it
// holds; false when out->status is not 0. Never throws.
bool AnalyseImage(const uint8_t* pixels, int width, int height, const ImageResolution& resolution,
                  const ExtractContext* context, const AnalysisRequest& request, Analysis* out);

}  // namespace vamor
