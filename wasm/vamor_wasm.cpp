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

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "extract/capture_feedback.h"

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
  kSlotFeedbackText,   // address of one line per code, word TAB sentence, NUL-terminated
  kSlotOrientation,    // address of the width * height pixel orientations, or 0
  kSlotDisorder,       // address of the width * height pixel disorder values, or 0
  kSlotCount
};

// What a caller asks for beyond the scores (flags of vamor_wasm_extract).
enum WasmFlag { kFlagQualityOnly = 1, kFlagLayers = 2, kFlagFeedback = 4 };

struct WasmRecord {
  int32_t slots[kSlotCount] = {};
  vamor::FeatureSet features;
  std::vector<int32_t> minutiae, singular;
  std::vector<uint8_t> grid, templateBytes;
  std::vector<uint8_t> resampled, conditioned, orientation, disorder, foreground;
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
  const int passLimit = context->disorderPassLimit;
  int w = 0, h = 0;
  if (dpi < vamor::kMinDpi || dpi > vamor::kMaxDpi) {
    s[kSlotStatus] = vamor::kResultBadResolution;
  } else if (pixels == nullptr || !vamor::NormalizedSize(width, height, dpi, &w, &h)) {
    s[kSlotStatus] = vamor::kResultBadImage;
  }
  if (s[kSlotStatus] != 0) {
    vamor::FreeExtractContext(context);
    return;
  }
  const bool layers = (flags & kFlagLayers) != 0;
  const bool feedback = (flags & kFlagFeedback) != 0;
  const size_t n = static_cast<size_t>(w) * h;
  vamor::ExtractionDumps dumps;
  if (layers || feedback) {
    for (auto* raster : {&r->resampled, &r->foreground, &r->orientation, &r->disorder}) {
      raster->assign(n, 0);
    }
    dumps.resampledImage = r->resampled.data();
    dumps.foregroundMask = r->foreground.data();
    dumps.orientationField = r->orientation.data();
    dumps.disorderMap = r->disorder.data();
  }
  if (feedback) {
    r->conditioned.assign(n, 0);
    dumps.conditionedImage = r->conditioned.data();
  }
  r->templateBytes.assign(vamor::kMaxTemplateBytes, 0);
  std::memset(&r->features, 0, sizeof r->features);
  vamor::ExtractOptions options;
  options.qualityOnly = (flags & kFlagQualityOnly) != 0;
  options.dumps = &dumps;
  int length = 0;
  const int result = vamor::ExtractTemplateWith(width, height, pixels, dpi, r->templateBytes.data(),
                                                &length, context, &r->features, options);
  vamor::FreeExtractContext(context);
  // Below zero only -103 is a result (not passed); zero and above are
  // results too (the disorderScore when the context asks for it).
  if (result < 0 && result != vamor::kResultNotPassed) {
    s[kSlotStatus] = result;
    return;
  }
  const vamor::FeatureSet& f = r->features;
  r->templateBytes.resize(static_cast<size_t>(length));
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
  if (feedback) {
    vamor::CaptureFeedback fb;
    vamor::ComputeCaptureFeedback(w, h, dumps, dpi, passLimit, &fb);
    char sentence[256];
    for (int i = 0; i < fb.count; ++i) {
      r->feedbackCodes[i] = fb.codes[i];
      r->feedbackText += vamor::FeedbackWord(fb.codes[i]);
      r->feedbackText += '\t';
      r->feedbackText +=
          vamor::FeedbackSentence(fb.codes[i], fb.measures, sentence, sizeof sentence);
      r->feedbackText += '\n';
    }
    s[kSlotFeedbackCount] = fb.count;
  }
  s[kSlotResult] = result;
  s[kSlotQuality] = f.quality;
  s[kSlotDisorderScore] = dumps.disorderScore;
  s[kSlotForegroundPercent] = dumps.foregroundPercent;
  s[kSlotWidth] = w;
  s[kSlotHeight] = h;
  s[kSlotMinutiaCount] = f.minutiaCount;
  s[kSlotMinutiae] = Address(r->minutiae.data());
  s[kSlotSingularCount] = f.singularCount;
  s[kSlotSingular] = Address(r->singular.data());
  s[kSlotGridCols] = f.grid.cols;
  s[kSlotGridRows] = f.grid.rows;
  s[kSlotGrid] = Address(r->grid.data());
  s[kSlotTemplateLength] = length;
  s[kSlotTemplate] = Address(r->templateBytes.data());
  s[kSlotForeground] = layers ? Address(r->foreground.data()) : 0;
  s[kSlotImage] = layers ? Address(r->resampled.data()) : 0;
  s[kSlotOrientation] = layers ? Address(r->orientation.data()) : 0;
  s[kSlotDisorder] = layers ? Address(r->disorder.data()) : 0;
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
