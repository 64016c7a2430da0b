/*
 * Turns one grey image into everything a caller asked for, in a single pass through the
 * extraction. AnalyseImage wraps Analyse to turn memory exhaustion into a status; Analyse refuses
 * an unusable size through ImageRefusal, prepares raster buffers, runs ExtractTemplateWith, and
 * then derives the feedback and the minutia records from what that run left behind. The order
 * matters, as the feedback reads rasters that are gone once the call returns. Failures go through
 * Fail, which resets the outputs it covers so that a reused Analysis does not show an earlier
 * image's values.
 */
#include "api/image_analysis.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "api/extract_template.h"

namespace vamor {
namespace {

// The parameters are long long so that ints passed in are widened to match %lld in the format.
// Arguments a format does not use are ignored by snprintf, and text over 255 characters is cut.
std::string Text(const char* format, long long a, long long b = 0, long long c = 0, long long d = 0,
                 long long e = 0, long long f = 0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b, c, d, e, f);
  return text;
}

// The longest side a `dpi` image may have: the resampling runs a sum of
// side times its 500 dpi length, which must fit 32 bits.
int64_t LongestSide(int dpi) {
  // The square root gives an estimate, 16 is added to start above the true limit, and the loop
  // steps down using the exact integer formula. At 500 dpi it starts at 46356 and stops at 46340,
  // as 46341 squared is 2147488281, just above INT32_MAX.
  int64_t side = static_cast<int64_t>(std::sqrt(static_cast<double>(INT32_MAX) * dpi / 500)) + 16;
  while (side > 0 && (side * 500 / dpi) * side > INT32_MAX) --side;
  return side;
}

// A refused or failed analysis holds its cause and nothing of an earlier one.
void Fail(Analysis* out, int status, std::string error) {
  out->status = status;
  out->error = std::move(error);
  out->result = 0;
  out->passed = false;
  out->width = out->height = 0;
  // -1 stands for unknown, the same value a new Analysis starts with.
  out->disorderScore = out->foregroundPercent = -1;
  out->templateBytes.clear();
  out->hasFeedback = false;
  for (auto* raster :
       {&out->resampledImage, &out->conditionedImage, &out->orientationField, &out->disorderMap,
        &out->foregroundMask, &out->binaryImage, &out->skeleton}) {
    // clear() keeps the vector's storage and allocates nothing, which matters because Fail also
    // runs after memory has run out.
    raster->clear();
  }
  for (auto& record : out->records) record.clear();
  out->recordError.clear();
}

}  // namespace

std::string ImageRefusal(int64_t width, int64_t height, const ImageResolution& resolution) {
  const int dpi = resolution.dpi;
  // Comes first because the later steps divide by dpi.
  if (dpi < kMinDpi || dpi > kMaxDpi) {
    return Text("resolution %lld dpi (", dpi) + resolution.source +
           Text(") outside %lld..%lld dpi", kMinDpi, kMaxDpi);
  }
  if (width <= 0 || height <= 0) {
    return Text("image of %lldx%lld pixels has no pixels", width, height);
  }
  // With both sides within 32 bits, the multiplication by 500 below stays far inside 64 bits.
  if (width > INT32_MAX || height > INT32_MAX) {
    return Text(
        "image of %lldx%lld pixels is too large to process: a side of more than %lld "
        "pixels",
        width, height, INT32_MAX);
  }
  // The size after scaling to 500 dpi, rounded down: at 1000 dpi a side of 33 becomes 16.
  const int64_t w = width * 500 / dpi;
  const int64_t h = height * 500 / dpi;
  const std::string image = Text("image of %lldx%lld pixels at %lld dpi", width, height, dpi);
  if (w < kMinImageSide || h < kMinImageSide) {
    return image + Text(" is too small to process: %lldx%lld at 500 dpi, each side at least %lld",
                        w, h, kMinImageSide);
  }
  // Dividing avoids the product w * h, which can overflow 64 bits at a low dpi. The size test
  // above has ruled out h being 0.
  if (w > kMaxImagePixels / h) {
    // Sides of up to 2^31 at 500 dpi multiply within 64 bits.
    const std::string count = w <= INT32_MAX && h <= INT32_MAX ? Text("is %lld pixels", w * h)
                                                               : std::string("has more pixels");
    return image + Text(" is too large to process: %lldx%lld at 500 dpi ", w, h) + count +
           Text(", at most %lld in all", kMaxImagePixels);
  }
  const int64_t side = LongestSide(dpi);
  // An image can be within the pixel total and still have one side too long for the resampling's
  // 32-bit sums, so each side is tested alone. The message names the width if both are too long.
  if (width > side || height > side) {
    return image + " is too large to process: its " + (width > side ? "width" : "height") +
           Text(" of %lld pixels is more than the %lld a side may have at %lld dpi",
                width > side ? width : height, side, dpi);
  }
  return "";
}

namespace {

// The analysis itself; throws std::bad_alloc when memory runs out.
bool Analyse(const uint8_t* pixels, int width, int height, const ImageResolution& resolution,
             const ExtractContext* context, const AnalysisRequest& request, Analysis* out) {
  out->status = 0;
  out->error.clear();
  out->resolution = resolution;
  out->imageWidth = width;
  out->imageHeight = height;
  out->hasFeedback = false;
  // A null context selects the shared default, which may itself be unavailable and is then
  // reported as kResultNoContext.
  const ExtractContext* c = context != nullptr ? context : DefaultContext();
  if (c == nullptr) {
    Fail(out, kResultNoContext, "no extraction context");
    return false;
  }
  const int dpi = resolution.dpi;
  std::string refusal = ImageRefusal(width, height, resolution);
  if (!refusal.empty()) {
    // The refusal is only text, so the resolution is tested again to choose the status.
    Fail(out, dpi < kMinDpi || dpi > kMaxDpi ? kResultBadResolution : kResultBadImage,
         std::move(refusal));
    return false;
  }
  if (pixels == nullptr) {
    Fail(out, kResultBadImage, "no pixels");
    return false;
  }
  NormalizedSize(width, height, dpi, &out->width, &out->height);
  const size_t n = static_cast<size_t>(out->width) * out->height;
  // A feature set from an earlier call is reused, hence the zeroing on each run.
  if (!out->features) out->features.reset(new FeatureSet);
  std::memset(out->features.get(), 0, sizeof(FeatureSet));
  // Given full capacity because the extraction writes through a raw pointer; cut to the real
  // length afterwards.
  out->templateBytes.resize(kMaxTemplateBytes);
  // The feedback reads five rasters; those the caller did not ask for live
  // only as long as this call.
  const bool f = request.feedback;
  ExtractionDumps dumps;
  std::vector<uint8_t> scratch[5];
  // Ties each raster to its request flag, the vector handed back, the temporary one used for
  // feedback, and the pointer the extraction writes through. The last two rasters have no
  // temporary vector because the feedback does not read them.
  const struct {
    bool wanted;
    bool forFeedback;
    std::vector<uint8_t>* kept;
    std::vector<uint8_t>* scratch;
    uint8_t** field;
  } rasters[] = {
      {request.resampledImage, f, &out->resampledImage, &scratch[0], &dumps.resampledImage},
      {request.conditionedImage, f, &out->conditionedImage, &scratch[1], &dumps.conditionedImage},
      {request.orientationField, f, &out->orientationField, &scratch[2], &dumps.orientationField},
      {request.disorderMap, f, &out->disorderMap, &scratch[3], &dumps.disorderMap},
      {request.foregroundMask, f, &out->foregroundMask, &scratch[4], &dumps.foregroundMask},
      {request.binaryImage, false, &out->binaryImage, nullptr, &dumps.binaryImage},
      {request.skeleton, false, &out->skeleton, nullptr, &dumps.skeleton},
  };
  for (const auto& r : rasters) {
    // A requested raster goes into the caller's vector, and the feedback reads it there too. One
    // needed just for feedback uses scratch, and otherwise its pointer is not set.
    std::vector<uint8_t>* buffer = r.wanted ? r.kept : r.forFeedback ? r.scratch : nullptr;
    if (!r.wanted) r.kept->clear();
    if (buffer == nullptr) continue;
    // Sized before its address is taken; resizing later would leave the stored pointer dangling.
    buffer->assign(n, 0);
    *r.field = buffer->data();
  }
  ExtractOptions options;
  options.qualityOnly = request.qualityOnly;
  options.dumps = &dumps;
  int length = 0;
  out->result = ExtractTemplateWith(width, height, pixels, dpi, out->templateBytes.data(), &length,
                                    c, out->features.get(), options);
  if (out->result == kResultOutOfMemory) {
    Fail(out, kResultOutOfMemory, "out of memory");
    return false;
  }
  out->templateBytes.resize(static_cast<size_t>(length));
  // With returnScore set the result is a score, not a pass code, so passing is decided here
  // against the context's limit. The test is strict: with a limit of 100, 99 passes and 100 does
  // not.
  out->passed = c->returnScore != 0 ? static_cast<uint8_t>(out->result) < c->disorderPassLimit
                                    : out->result == kResultOk;
  out->disorderScore = dumps.disorderScore;
  out->foregroundPercent = dumps.foregroundPercent;
  // Must run while the scratch rasters exist, as `dumps` points into them.
  out->hasFeedback =
      f && ComputeCaptureFeedback(out->width, out->height, dumps, dpi, c->disorderPassLimit,
                                  request.capture, &out->feedback);
  const RecordFrame frame{width, height, dpi, out->width, out->height};
  out->recordError.clear();
  for (auto& record : out->records) record.clear();
  // All requested formats are tested before any is encoded, so the caller gets every record or
  // none. A record that does not fit is not a failed analysis: the return is still true, with the
  // reason in recordError.
  for (int format = kRecordIso; format <= kRecordXyt; ++format) {
    if ((request.records & (1u << format)) == 0) continue;
    if (!RecordFits(*out->features, frame, format, &out->recordError)) return true;
  }
  for (int format = kRecordIso; format <= kRecordXyt; ++format) {
    std::vector<uint8_t>& record = out->records[format];
    if ((request.records & (1u << format)) == 0) continue;
    if (format == kRecordXyt) {
      const std::string text = FormatXytRecord(*out->features, frame);
      record.assign(text.begin(), text.end());
    } else {
      record = EncodeMinutiaRecord(RecordFromFeatures(*out->features, frame, format));
    }
  }
  return true;
}

}  // namespace

bool AnalyseImage(const uint8_t* pixels, int width, int height, const ImageResolution& resolution,
                  const ExtractContext* context, const AnalysisRequest& request, Analysis* out) {
  // Refusals come back from Analyse as false with the status set; running out of memory arrives as
  // an exception and is turned into the same form here.
  try {
    return Analyse(pixels, width, height, resolution, context, request, out);
  } catch (const std::bad_alloc&) {
    // "out of memory" fits the string's own buffer: this assignment allocates nothing.
    Fail(out, kResultOutOfMemory, "out of memory");
    return false;
  }
}

}  // namespace vamor
