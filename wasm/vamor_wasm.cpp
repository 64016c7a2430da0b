// The C functions the JavaScript API calls. One call extracts an image and
// keeps everything JavaScript reads in one record, which JavaScript frees.
// The record starts with 32-bit slots at fixed places (WasmSlot), so the
// JavaScript side reads it with plain typed-array views.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "api/image_analysis.h"

namespace {

// Places of the 32-bit slots at the start of a WasmRecord; vamor.js reads
// them by the same numbers.
enum WasmSlot {
  kSlotStatus,  // 0 or a negative error code of the library
  kSlotResult,  // ExtractTemplate's result: 0 passed, -103 not passed, or the disorderScore
  kSlotQuality,
  kSlotDisorderScore,
  kSlotForegroundPercent,
  kSlotWidth,  // size at 500 dpi, the frame of every coordinate and layer
  kSlotHeight,
  kSlotMinutiaCount,
  kSlotMinutiae,  // address of x, y, direction, type, spread per minutia
  kSlotSingularCount,
  kSlotSingular,  // address of x, y, direction, type per singular point
  kSlotGridCols,
  kSlotGridRows,
  kSlotGrid,  // address of gridRows rows of gridCols orientations
  kSlotTemplateLength,
  kSlotTemplate,
  kSlotForeground,  // address of width * height mask bytes (bit 7 background), or 0
  kSlotImage,       // address of the 500 dpi image, or 0
  kSlotFeedbackCount,
  kSlotFeedbackCodes,  // address of feedbackCount codes
  kSlotFeedbackText,   // address of one line per code, word TAB sentence, then the
                       // caption and the no-code sentence; NUL-terminated
  kSlotOrientation,    // address of the width * height pixel orientations, or 0
  kSlotDisorder,       // address of the width * height pixel disorder values, or 0
  kSlotError,          // address of the analysis's cause of a failure (NUL-terminated), or 0
  kSlotCount
};

// What a caller asks for beyond the scores (flags of vamor_wasm_extract);
// the capture kind of the feedback (vamor::CaptureKind) sits in the bits
// from kCaptureShift up.
enum WasmFlag { kFlagQualityOnly = 1, kFlagLayers = 2, kFlagFeedback = 4 };
constexpr int kCaptureShift = 8;

struct WasmRecord {
  int32_t slots[kSlotCount] = {};
  vamor::Analysis analysis;  // the template and the layers JavaScript reads
  std::vector<int32_t> minutiae, singular;
  std::vector<uint8_t> grid;
  int32_t feedbackCodes[vamor::kFeedbackCodeCount] = {};
  std::string feedbackText;
};

int32_t Address(const void* p) {
  return static_cast<int32_t>(reinterpret_cast<uintptr_t>(p));
}

void Extract(WasmRecord* r, const uint8_t* pixels, int width, int height, int dpi,
             const int32_t* params, int paramCount, int flags) {
  int32_t* s = r->slots;
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  if (context == nullptr) {
    s[kSlotStatus] = vamor::kResultOutOfMemory;
    return;
  }
  for (int i = 0; i < paramCount; ++i) {
    const int status = vamor::SetExtractParam(params[2 * i], params[2 * i + 1], context);
    if (status != 0) {
      vamor::FreeExtractContext(context);
      s[kSlotStatus] = status;
      return;
    }
  }
  vamor::AnalysisRequest request;
  request.qualityOnly = (flags & kFlagQualityOnly) != 0;
  request.feedback = (flags & kFlagFeedback) != 0;
  request.capture = flags >> kCaptureShift;
  const bool layers = (flags & kFlagLayers) != 0;
  request.resampledImage = request.foregroundMask = layers;
  request.orientationField = request.disorderMap = layers;
  vamor::Analysis& a = r->analysis;
  vamor::AnalyseImage(pixels, width, height, {dpi, "caller"}, context, request, &a);
  vamor::FreeExtractContext(context);
  if (a.status != 0) {
    s[kSlotStatus] = a.status;
    s[kSlotError] = Address(a.error.c_str());
    return;
  }
  const vamor::FeatureSet& f = *a.features;
  for (int i = 0; i < f.minutiaCount; ++i) {
    r->minutiae.insert(r->minutiae.end(), {f.minutiaX[i], f.minutiaY[i], f.minutiaDir[i],
                                           f.minutiaType[i], f.minutiaSpread[i]});
  }
  for (int i = 0; i < f.singularCount; ++i) {
    r->singular.insert(r->singular.end(),
                       {f.singularX[i], f.singularY[i], f.singularDir[i], f.singularType[i]});
  }
  for (int y = 0; y < f.grid.rows; ++y) {
    r->grid.insert(r->grid.end(), f.grid.cells[y], f.grid.cells[y] + f.grid.cols);
  }
  if (a.hasFeedback) {
    const vamor::CaptureFeedback& fb = a.feedback;
    char sentence[256];
    for (int i = 0; i < fb.count; ++i) {
      r->feedbackCodes[i] = fb.codes[i];
      r->feedbackText += vamor::FeedbackWord(fb.codes[i]);
      r->feedbackText += '\t';
      r->feedbackText +=
          vamor::FeedbackSentence(fb.codes[i], fb.measures, sentence, sizeof sentence);
      r->feedbackText += '\n';
    }
    // After the codes' lines: the plain caption, and what a capture without
    // a code is told (empty when there are codes).
    r->feedbackText += vamor::ScoreCaption(fb.measures, sentence, sizeof sentence);
    r->feedbackText += '\n';
    if (fb.count == 0)
      r->feedbackText += vamor::NoCodeSentence(fb.measures, sentence, sizeof sentence);
    r->feedbackText += '\n';
    s[kSlotFeedbackCount] = fb.count;
  }
  const auto layer = [&](const std::vector<uint8_t>& raster) {
    return layers ? Address(raster.data()) : 0;
  };
  s[kSlotResult] = a.result;
  s[kSlotQuality] = f.quality;
  s[kSlotDisorderScore] = a.disorderScore;
  s[kSlotForegroundPercent] = a.foregroundPercent;
  s[kSlotWidth] = a.width;
  s[kSlotHeight] = a.height;
  s[kSlotMinutiaCount] = f.minutiaCount;
  s[kSlotMinutiae] = Address(r->minutiae.data());
  s[kSlotSingularCount] = f.singularCount;
  s[kSlotSingular] = Address(r->singular.data());
  s[kSlotGridCols] = f.grid.cols;
  s[kSlotGridRows] = f.grid.rows;
  s[kSlotGrid] = Address(r->grid.data());
  s[kSlotTemplateLength] = static_cast<int32_t>(a.templateBytes.size());
  s[kSlotTemplate] = Address(a.templateBytes.data());
  s[kSlotForeground] = layer(a.foregroundMask);
  s[kSlotImage] = layer(a.resampledImage);
  s[kSlotOrientation] = layer(a.orientationField);
  s[kSlotDisorder] = layer(a.disorderMap);
  s[kSlotFeedbackCodes] = Address(r->feedbackCodes);
  s[kSlotFeedbackText] = Address(r->feedbackText.c_str());
}

}  // namespace

extern "C" {

// Extracts `height` rows of `width` grey bytes scanned at `dpi`, with
// paramCount (code, value) pairs applied to a default context in order.
// Returns the record (free it with vamor_wasm_free), or 0 when not even the
// record could be allocated. A failure is a negative status in the record.
EMSCRIPTEN_KEEPALIVE WasmRecord* vamor_wasm_extract(const uint8_t* pixels, int width, int height,
                                                    int dpi, const int32_t* params, int paramCount,
                                                    int flags) {
  WasmRecord* r = new (std::nothrow) WasmRecord;
  if (r == nullptr) return nullptr;
  try {
    Extract(r, pixels, width, height, dpi, params, paramCount, flags);
  } catch (const std::bad_alloc&) {
    std::memset(r->slots, 0, sizeof r->slots);
    r->slots[kSlotStatus] = vamor::kResultOutOfMemory;
  }
  return r;
}

EMSCRIPTEN_KEEPALIVE void vamor_wasm_free(WasmRecord* record) {
  delete record;
}

EMSCRIPTEN_KEEPALIVE void* vamor_wasm_alloc(int bytes) {
  return bytes > 0 ? ::operator new(static_cast<size_t>(bytes), std::nothrow) : nullptr;
}

EMSCRIPTEN_KEEPALIVE void vamor_wasm_release(void* p) {
  ::operator delete(p);
}

}  // extern "C"
