// The C interface of the feature library (vamor_extract.h): a thin shell over
// ExtractTemplateWith, the template decoder and the minutia records. Every
// entry catches everything, checks its pointers and record sizes, and writes
// the caller's record only once the result is complete.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/image_analysis.h"
#include "match/minutia_matcher.h"
#include "template/template_decoder.h"
#include "vamor_extract.h"

// The opaque handle C callers hold. The ExtractContext sits inside it by value, so each handle
// carries its own settings and a plain delete releases it.
struct VamorContext {
  vamor::ExtractContext context;
};

namespace {

using vamor::FeatureSet;

// The copy loops below index the C record's fixed arrays with counts taken from the C++ structures
// and do no bounds check of their own. Equal capacities are what keep those writes inside the
// arrays, so a limit must change on both sides together.
static_assert(VAMOR_MAX_MINUTIAE == vamor::kMaxMinutiae, "minutia capacity");
static_assert(VAMOR_MAX_SINGULAR == vamor::kMaxSingular, "singular point capacity");
static_assert(VAMOR_MAX_GRID_SIDE == vamor::kMaxGridSide, "grid capacity");
static_assert(VAMOR_MAX_TEMPLATE_BYTES == vamor::kMaxTemplateBytes, "template capacity");
// Format codes go from the C caller to the record writers and the decoder without any translation,
// so the two sets of constants must have the same values.
static_assert(VAMOR_RECORD_ISO == vamor::kRecordIso && VAMOR_RECORD_ANSI == vamor::kRecordAnsi &&
                  VAMOR_RECORD_XYT == vamor::kRecordXyt,
              "record format codes");

// The records of this version, the smallest a caller may pass; later
// versions append fields and keep these sizes as their minimum.
constexpr size_t kFeaturesV1Size = sizeof(VamorFeatures);
// Same role as the size above, for the record that VamorReadMinutiaRecord fills.
constexpr size_t kRecordV1Size = sizeof(VamorMinutiaRecord);

// Lets a unique_ptr own what CreateExtractContext returns: such a context goes back through
// FreeExtractContext, not delete.
struct ContextFree {
  void operator()(vamor::ExtractContext* c) const { vamor::FreeExtractContext(c); }
};

// Runs one analysis into `out` (size already checked). Returns the
// extraction's result or a negative error; `out` is written only on success.
// A caller without a context of its own gets the defaults of a new one.
int Extract(const VamorContext* context, int width, int height, const unsigned char* pixels,
            int dpi, bool qualityOnly, VamorFeatures* out, size_t outSize) {
  // Declared at function level so that a default context made here outlives the analysis that
  // reads it, and is released on each return path.
  std::unique_ptr<vamor::ExtractContext, ContextFree> defaults;
  if (context == nullptr) {
    defaults.reset(vamor::CreateExtractContext());
    if (defaults == nullptr) return VAMOR_ERROR_OUT_OF_MEMORY;
  }
  vamor::AnalysisRequest request;
  request.qualityOnly = qualityOnly;
  vamor::Analysis a;
  // False means the image was refused or the analysis failed. An image that was analysed but did
  // not pass gives true, so its record is still written below and VAMOR_NOT_PASSED comes back
  // through a.result.
  if (!vamor::AnalyseImage(pixels, width, height, {dpi, "caller"},
                           context != nullptr ? &context->context : defaults.get(), request, &a)) {
    // The status goes to the C caller unmapped, so the kResult codes must keep the same values as
    // the VAMOR_ERROR ones.
    return a.status;
  }
  const FeatureSet& fs = *a.features;
  // VamorScore's path: with no record to fill, the quality itself is the return value, whatever
  // the pass result was.
  if (out == nullptr) return fs.quality;

  // The record is built in a separate heap copy, so a failure before the last memcpy leaves the
  // caller's record as it was. Zeroing it first means the unused array slots and any padding reach
  // the caller as zeros.
  std::unique_ptr<VamorFeatures> f(new VamorFeatures);
  std::memset(f.get(), 0, sizeof(VamorFeatures));
  // The final copy overwrites the caller's size field too, so the caller's own value is put back
  // here; the library's sizeof would change what the caller declared.
  f->size = static_cast<unsigned int>(outSize);
  f->result = a.result;
  f->quality = fs.quality;
  f->disorderScore = a.disorderScore;
  f->foregroundPercent = a.foregroundPercent;
  f->imageWidth = width;
  f->imageHeight = height;
  f->dpi = dpi;
  f->width = a.width;
  f->height = a.height;
  f->minutiaCount = fs.minutiaCount;
  for (int i = 0; i < fs.minutiaCount; ++i) {
    f->minutiae[i] = VamorMinutia{fs.minutiaX[i], fs.minutiaY[i], fs.minutiaDir[i],
                                  fs.minutiaType[i], fs.minutiaSpread[i]};
  }
  f->singularCount = fs.singularCount;
  for (int i = 0; i < fs.singularCount; ++i) {
    f->singularPoints[i] =
        VamorSingularPoint{fs.singularX[i], fs.singularY[i], fs.singularDir[i], fs.singularType[i]};
  }
  f->gridCols = fs.grid.cols;
  f->gridRows = fs.grid.rows;
  // A raw copy of the whole square, not just gridCols by gridRows cells. It needs both grids to
  // have the same cell size and row stride, which the grid capacity assertion partly guards.
  std::memcpy(f->grid, fs.grid.cells, sizeof f->grid);
  f->templateLength = static_cast<int>(a.templateBytes.size());
  std::memcpy(f->templateBytes, a.templateBytes.data(), a.templateBytes.size());
  // Copies the smaller of the two sizes. If the caller's record is 100 bytes longer than this
  // library's, those last 100 bytes keep their old values; if it is shorter, the copy stops at its
  // end.
  std::memcpy(out, f.get(), outSize < sizeof(VamorFeatures) ? outSize : sizeof(VamorFeatures));
  return a.result;
}

// The feature set a record describes (for the minutia record writers).
void FeatureSetFrom(const VamorFeatures& f, FeatureSet* fs) {
  // Starts from zero so that the fields a features record does not supply here, such as singular
  // points and grid, are empty for the record writers.
  std::memset(fs, 0, sizeof(FeatureSet));
  // Clamped before narrowing to a byte: -5 becomes 0 and 130 becomes 120, where a bare cast would
  // turn -5 into 251.
  fs->quality = static_cast<uint8_t>(f.quality < 0 ? 0 : f.quality > 120 ? 120 : f.quality);
  // The count bounds the loop over both fixed arrays, so it is forced into 0..kMaxMinutiae even
  // though VamorWriteMinutiaRecord has already refused a count outside it.
  int count = f.minutiaCount < 0 ? 0 : f.minutiaCount;
  if (count > vamor::kMaxMinutiae) count = vamor::kMaxMinutiae;
  fs->minutiaCount = count;
  for (int i = 0; i < count; ++i) {
    fs->minutiaX[i] = f.minutiae[i].x;
    fs->minutiaY[i] = f.minutiae[i].y;
    fs->minutiaDir[i] = f.minutiae[i].direction;
    fs->minutiaType[i] = f.minutiae[i].type;
    fs->minutiaSpread[i] = f.minutiae[i].spread;
  }
}

// Reads the size field the caller must set before the call, so the null check has to come first. A
// size larger than this library's own is accepted; the copy is cut to fit later.
template <typename Record>
bool SizeOk(const Record* record, size_t v1Size) {
  return record->size >= v1Size;
}

// Number of bytes to copy back: the caller's size or the library's full record, whichever is
// smaller.
size_t Fill(size_t size, size_t full) {
  return size < full ? size : full;
}

// Runs an entry's body: memory exhaustion and anything else thrown become
// result codes, so no exception leaves the library.
template <typename Body>
int Guarded(Body&& body) {
  // bad_alloc is caught ahead of the catch-all so that lack of memory keeps its own code. Objects
  // held by unique_ptr, string or vector inside the body are released as the exception unwinds.
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return VAMOR_ERROR_OUT_OF_MEMORY;
  } catch (...) {
    return VAMOR_ERROR_INTERNAL;
  }
}

// Whether a caller's record holds a minutia count within its capacity and
// every minutia within 0..65535 and 0..239 (as an extraction writes them).
bool MinutiaeInRange(const VamorFeatures& f) {
  // The count is tested before the loop because it is the loop's bound on a fixed array. A count
  // of 0 is in range here; MatchPrintOf turns it away itself.
  if (f.minutiaCount < 0 || f.minutiaCount > VAMOR_MAX_MINUTIAE) return false;
  for (int i = 0; i < f.minutiaCount; ++i) {
    const VamorMinutia& m = f.minutiae[i];
    // The limits are inclusive: direction 239 is accepted and 240 refused, x of 65535 is accepted
    // and 65536 refused. Type and spread are not examined.
    if (m.x < 0 || m.x > 65535 || m.y < 0 || m.y > 65535 || m.direction < 0 || m.direction > 239) {
      return false;
    }
  }
  return true;
}

// The matcher's print of a features record; a VAMOR_* result.
int MatchPrintOf(const VamorFeatures& f, vamor::MatchTemplate* out) {
  // The size is checked here because VamorCompare hands over both records without testing them,
  // and the fields below may be read only if the record reaches that far.
  if (f.size < kFeaturesV1Size) return VAMOR_ERROR_BAD_RECORD_SIZE;
  // Tested ahead of the range check so that an empty print gets its own code; a negative count
  // falls through to VAMOR_ERROR_BAD_FEATURES.
  if (f.minutiaCount == 0) return VAMOR_ERROR_NO_MINUTIAE;
  if (!MinutiaeInRange(f) || f.gridCols < 0 || f.gridRows < 0 || f.gridCols > VAMOR_MAX_GRID_SIDE ||
      f.gridRows > VAMOR_MAX_GRID_SIDE) {
    return VAMOR_ERROR_BAD_FEATURES;
  }
  std::vector<vamor::MatchMinutia> m(f.minutiaCount);
  for (int i = 0; i < f.minutiaCount; ++i) {
    const VamorMinutia& p = f.minutiae[i];
    m[i] = {p.x, p.y, p.direction, p.type};
  }
  // A record without a grid, or with one side zero, is still matched on its minutiae, with a null
  // grid pointer.
  const bool grid = f.gridCols > 0 && f.gridRows > 0;
  const int status =
      vamor::PrepareMatchTemplate(m.data(), f.minutiaCount, grid ? &f.grid[0][0] : nullptr,
                                  f.gridCols, f.gridRows, VAMOR_MAX_GRID_SIDE, out);
  return status == vamor::kMatchOk ? VAMOR_OK : VAMOR_ERROR_BAD_FEATURES;
}

}  // namespace

extern "C" {

// Gives the version compiled into the library, which a caller can compare with the constant in the
// header it was built against.
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorExtractVersion(void) {
  return VAMOR_EXTRACT_VERSION;
}

// Returns string literals, so the caller must not free them and they stay valid while the library
// is loaded.
VAMOR_EXTRACT_API const char* VAMOR_EXTRACT_CALL VamorErrorMessage(int code) {
  switch (code) {
    case VAMOR_OK:
      return "success";
    case VAMOR_ERROR_NO_CONTEXT:
      return "no context was given";
    case VAMOR_ERROR_BAD_VALUE:
      return "the value is not accepted for that parameter or profile";
    case VAMOR_ERROR_UNKNOWN_CODE:
      return "unknown parameter code";
    case VAMOR_ERROR_RESERVED_CODE:
      return "reserved parameter code";
    case VAMOR_ERROR_BAD_RESOLUTION:
      return "resolution outside 50..5000 dpi";
    case VAMOR_ERROR_BAD_IMAGE:
      return "no pixels, or an image size out of range (at 500 dpi each side 16 or more, "
             "at most 8388608 pixels in all and a side at most 46340; "
             "VamorDescribeImageSize names the limit)";
    case VAMOR_NOT_PASSED:
      return "the extraction did not pass (the ridge flow is too disordered)";
    case VAMOR_ERROR_OUT_OF_MEMORY:
      return "out of memory";
    case VAMOR_ERROR_NULL_ARGUMENT:
      return "a required pointer is null";
    case VAMOR_ERROR_BUFFER_TOO_SMALL:
      return "the output buffer is too small";
    case VAMOR_ERROR_BAD_TEMPLATE:
      return "the bytes are not a valid template";
    case VAMOR_ERROR_BAD_RECORD_SIZE:
      return "the record's size field is smaller than this library's first version";
    case VAMOR_ERROR_BAD_FORMAT:
      return "unknown minutia record format";
    case VAMOR_ERROR_BAD_RECORD:
      return "the bytes are not a valid finger minutia record";
    case VAMOR_ERROR_NO_MINUTIAE:
      return "a print to compare has no minutiae";
    case VAMOR_ERROR_BAD_FEATURES:
      return "a features record holds a count, coordinate, direction or grid size out of range";
    case VAMOR_ERROR_INTERNAL:
      return "internal error";
    default:
      // Several entries return a useful number on success, such as a quality or a count of
      // feedback lines, so a non-negative value without a case of its own is reported as success.
      return code >= 0 ? "success" : "unknown error code";
  }
}

// Applies the same ImageRefusal test that an analysis starts with, but needs no pixels, so a
// caller can find out beforehand whether a size will be accepted and why not.
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorDescribeImageSize(int width, int height, int dpi,
                                                                char* text, size_t capacity) {
  return Guarded([&] {
    const std::string refusal = vamor::ImageRefusal(width, height, {dpi, "dpi argument"});
    // The text is optional: with a null pointer or zero capacity the code alone is returned. A
    // long message is cut and still terminated, so capacity 10 yields at most 9 characters and the
    // null. An accepted size yields an empty string.
    if (text != nullptr && capacity > 0) {
      const size_t length = std::min(refusal.size(), capacity - 1);
      std::memcpy(text, refusal.data(), length);
      text[length] = '\0';
    }
    if (refusal.empty()) return VAMOR_OK;
    // ImageRefusal gives words but no code, so the kind is worked out again. It tests the
    // resolution before the size, and this follows the same order, so code and text agree when
    // both are wrong.
    return dpi < vamor::kMinDpi || dpi > vamor::kMaxDpi ? VAMOR_ERROR_BAD_RESOLUTION
                                                        : VAMOR_ERROR_BAD_IMAGE;
  });
}

VAMOR_EXTRACT_API VamorContext* VAMOR_EXTRACT_CALL VamorCreateContext(void) {
  // CreateExtractContext and the nothrow allocation report exhaustion as null.
  std::unique_ptr<vamor::ExtractContext, ContextFree> c(vamor::CreateExtractContext());
  if (c == nullptr) return nullptr;
  // The created context is copied into the handle by assignment and the original is then freed by
  // `c`. ExtractContext must therefore not hold pointers to anything FreeExtractContext would
  // release.
  VamorContext* context = new (std::nothrow) VamorContext;
  if (context != nullptr) context->context = *c;
  return context;
}

// Pairs with VamorCreateContext. Null is accepted, as delete ignores it; the handle must not be in
// use by another call.
VAMOR_EXTRACT_API void VAMOR_EXTRACT_CALL VamorFreeContext(VamorContext* context) {
  delete context;
}

VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorSetParam(VamorContext* context, int code, int value) {
  // A null context would mean the process-wide one, which other threads
  // read: refused here.
  if (context == nullptr) return VAMOR_ERROR_NO_CONTEXT;
  // The setting is changed in place and no lock is taken here, so a change must not overlap an
  // extraction that reads the same context.
  return Guarded([&] { return vamor::SetExtractParam(code, value, &context->context); });
}

VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorScore(const VamorContext* context, int width,
                                                    int height, const unsigned char* pixels,
                                                    int dpi) {
  if (pixels == nullptr) return VAMOR_ERROR_NULL_ARGUMENT;
  // qualityOnly ends the extraction early, and the null record makes Extract return the quality. A
  // disordered image thus gets its quality here, not VAMOR_NOT_PASSED.
  return Guarded([&] { return Extract(context, width, height, pixels, dpi, true, nullptr, 0); });
}

VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorCaptureFeedback(const VamorContext* context,
                                                              int width, int height,
                                                              const unsigned char* pixels, int dpi,
                                                              int capture, char* text,
                                                              size_t capacity) {
  // The capture kind is passed into the request as a bare int, so the C and C++ codes must agree.
  static_assert(VAMOR_CAPTURE_LIVE == vamor::kCaptureLive &&
                    VAMOR_CAPTURE_CARD == vamor::kCaptureCard &&
                    VAMOR_CAPTURE_LATENT == vamor::kCaptureLatent &&
                    VAMOR_CAPTURE_CONTACTLESS == vamor::kCaptureContactless,
                "capture kinds");
  if (pixels == nullptr || text == nullptr || capacity == 0) return VAMOR_ERROR_NULL_ARGUMENT;
  // Emptied as soon as the buffer is known to be usable, so after each later failure the caller
  // finds an empty string and not old text.
  text[0] = '\0';
  if (capture < 0 || capture >= vamor::kCaptureKindCount) return VAMOR_ERROR_BAD_VALUE;
  return Guarded([&] {
    std::unique_ptr<vamor::ExtractContext, ContextFree> defaults;
    if (context == nullptr) {
      defaults.reset(vamor::CreateExtractContext());
      if (defaults == nullptr) return VAMOR_ERROR_OUT_OF_MEMORY;
    }
    // The whole extraction, as the tool runs it for its feedback.
    vamor::AnalysisRequest request;
    // qualityOnly keeps its default of false, so the minutiae are extracted too. No stage raster
    // is asked for; AnalyseImage makes the ones the feedback needs and drops them itself.
    request.feedback = true;
    request.capture = capture;
    vamor::Analysis a;
    if (!vamor::AnalyseImage(pixels, width, height, {dpi, "caller"},
                             context != nullptr ? &context->context : defaults.get(), request,
                             &a)) {
      return a.status;
    }
    // The analysis succeeded, yet the feedback asked for was not made. There is nothing to report,
    // and returning 0 would read as a print without remarks.
    if (!a.hasFeedback) return VAMOR_ERROR_INTERNAL;
    std::string lines;
    char sentence[256];
    for (int i = 0; i < a.feedback.count; ++i) {
      const int code = a.feedback.codes[i];
      // One line per code: the word, a tab, the sentence, a newline. A caller can split on these,
      // so they are part of the interface.
      lines += vamor::FeedbackWord(code);
      lines += '\t';
      lines += vamor::FeedbackSentence(code, a.feedback.measures, sentence, sizeof sentence);
      lines += '\n';
    }
    // Equality is refused as well, because the terminating null needs a byte: 99 characters need a
    // capacity of 100. The text is copied whole or not at all.
    if (lines.size() >= capacity) return VAMOR_ERROR_BUFFER_TOO_SMALL;
    std::memcpy(text, lines.c_str(), lines.size() + 1);
    return a.feedback.count;
  });
}

// Fills a record the caller owns. Its size field must be set beforehand: it is checked before any
// work is done and later limits how much is copied back.
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorExtract(const VamorContext* context, int width,
                                                      int height, const unsigned char* pixels,
                                                      int dpi, VamorFeatures* features) {
  if (pixels == nullptr || features == nullptr) return VAMOR_ERROR_NULL_ARGUMENT;
  if (!SizeOk(features, kFeaturesV1Size)) return VAMOR_ERROR_BAD_RECORD_SIZE;
  return Guarded([&] {
    return Extract(context, width, height, pixels, dpi, false, features, features->size);
  });
}

VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorExtractNew(const VamorContext* context, int width,
                                                         int height, const unsigned char* pixels,
                                                         int dpi, VamorFeatures** features) {
  // The output pointer is checked first and on its own, because it is set to null next. From then
  // on each failure leaves null there, which VamorFreeFeatures accepts.
  if (features == nullptr) return VAMOR_ERROR_NULL_ARGUMENT;
  *features = nullptr;
  if (pixels == nullptr) return VAMOR_ERROR_NULL_ARGUMENT;
  return Guarded([&] {
    // Left uninitialised on purpose: when Extract succeeds it overwrites the whole record, size
    // field included, since the full size is passed.
    std::unique_ptr<VamorFeatures> f(new VamorFeatures);
    const int result =
        Extract(context, width, height, pixels, dpi, false, f.get(), sizeof(VamorFeatures));
    // A print that did not pass still has a complete record, so the caller receives it together
    // with VAMOR_NOT_PASSED and must free it. Other negative results give no record, and `f`
    // releases the memory.
    if (result < 0 && result != VAMOR_NOT_PASSED) return result;
    *features = f.release();
    return result;
  });
}

// Releases a record from VamorExtractNew with the delete that matches its new, inside this
// library. A record the caller allocated must not come here; null is accepted.
VAMOR_EXTRACT_API void VAMOR_EXTRACT_CALL VamorFreeFeatures(VamorFeatures* features) {
  delete features;
}

VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorDecodeTemplate(const unsigned char* bytes,
                                                             size_t length,
                                                             VamorFeatures* features) {
  if (bytes == nullptr || features == nullptr) return VAMOR_ERROR_NULL_ARGUMENT;
  if (!SizeOk(features, kFeaturesV1Size)) return VAMOR_ERROR_BAD_RECORD_SIZE;
  return Guarded([&] {
    vamor::DecodedTemplate t;
    // The length is checked before decoding because the bytes are later copied into the fixed
    // templateBytes array. The decoded counts and grid sides are likewise held to the record's
    // capacities before anything is written.
    if (length > static_cast<size_t>(VAMOR_MAX_TEMPLATE_BYTES) ||
        !vamor::DecodeTemplate(bytes, length, &t, nullptr) ||
        t.minutiae.size() > static_cast<size_t>(VAMOR_MAX_MINUTIAE) ||
        t.singularPoints.size() > static_cast<size_t>(VAMOR_MAX_SINGULAR) ||
        t.gridCols > VAMOR_MAX_GRID_SIDE || t.gridRows > VAMOR_MAX_GRID_SIDE) {
      return VAMOR_ERROR_BAD_TEMPLATE;
    }
    std::unique_ptr<VamorFeatures> f(new VamorFeatures);
    std::memset(f.get(), 0, sizeof(VamorFeatures));
    const size_t size = features->size;
    f->size = features->size;
    f->quality = t.quality;
    // -1 marks the two measures as unknown, since they are not among the values taken from the
    // template. Image size, width, height and dpi stay 0, which VamorWriteMinutiaRecord recognises
    // as a decoded template.
    f->disorderScore = -1;
    f->foregroundPercent = -1;
    f->minutiaCount = static_cast<int>(t.minutiae.size());
    for (size_t i = 0; i < t.minutiae.size(); ++i) {
      const auto& m = t.minutiae[i];
      f->minutiae[i] = VamorMinutia{m.x, m.y, m.direction, m.type, m.spread};
    }
    f->singularCount = static_cast<int>(t.singularPoints.size());
    for (size_t i = 0; i < t.singularPoints.size(); ++i) {
      const auto& s = t.singularPoints[i];
      f->singularPoints[i] = VamorSingularPoint{s.x, s.y, s.direction, s.type};
    }
    f->gridCols = t.gridCols;
    f->gridRows = t.gridRows;
    // Cells outside the template's grid become 255, not the 0 left by the earlier memset.
    std::memset(f->grid, 255, sizeof f->grid);
    for (int r = 0; r < t.gridRows; ++r) {
      // The decoded cells are packed while the record's rows have a fixed stride, so each row is
      // copied alone. With 10 columns, row 2 is read from cell 20 and written at cell 2 *
      // VAMOR_MAX_GRID_SIDE.
      std::memcpy(f->grid[r], t.gridCells.data() + static_cast<size_t>(r) * t.gridCols,
                  static_cast<size_t>(t.gridCols));
    }
    f->templateLength = static_cast<int>(length);
    // The template is kept byte for byte. As this copy is made before the caller's record is
    // touched, `bytes` may even point into that record's own templateBytes.
    std::memcpy(f->templateBytes, bytes, length);
    std::memcpy(features, f.get(), Fill(size, sizeof(VamorFeatures)));
    return VAMOR_OK;
  });
}

// Meant to be callable twice: a call with a null `out` stores the length needed and returns
// VAMOR_ERROR_BUFFER_TOO_SMALL, and a second call with that much room gets the record. Failures
// found before encoding leave the length untouched.
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorWriteMinutiaRecord(const VamorFeatures* features,
                                                                 int format, unsigned char* out,
                                                                 size_t capacity, size_t* length) {
  if (features == nullptr || length == nullptr) return VAMOR_ERROR_NULL_ARGUMENT;
  if (!SizeOk(features, kFeaturesV1Size)) return VAMOR_ERROR_BAD_RECORD_SIZE;
  if (format != VAMOR_RECORD_ISO && format != VAMOR_RECORD_ANSI && format != VAMOR_RECORD_XYT) {
    return VAMOR_ERROR_BAD_FORMAT;
  }
  // The record's frame comes from the caller: sizes must fit the records'
  // 16-bit fields and the resolution the accepted range (0: a decoded
  // template, which has no image of its own: its frame is 500 dpi).
  const vamor::RecordFrame frame =
      features->dpi > 0 ? vamor::RecordFrame{features->imageWidth, features->imageHeight,
                                             features->dpi, features->width, features->height}
                        : vamor::RecordFrame{features->width, features->height, 500,
                                             features->width, features->height};
  return Guarded([&] {
    // (The caller's sides are checked even where the frame does not use them.)
    std::string unfit;
    // The second test uses a fixed 500 dpi and zero normalised sides, so that it judges the
    // caller's image sides alone.
    if (!vamor::RecordFrameFits(frame, &unfit) ||
        !vamor::RecordFrameFits({features->imageWidth, features->imageHeight, 500, 0, 0}, &unfit)) {
      return VAMOR_ERROR_BAD_IMAGE;
    }
    // 0 is let through as the mark of a decoded template. A negative dpi such as -1 also picked
    // the 500 dpi frame above, and is refused here.
    if (features->dpi != 0 && (features->dpi < vamor::kMinDpi || features->dpi > vamor::kMaxDpi)) {
      return VAMOR_ERROR_BAD_RESOLUTION;
    }
    // xyt rows count up from the bottom edge: without an image height (a
    // decoded template) every row would come out negative.
    if (format == VAMOR_RECORD_XYT && frame.imageHeight == 0) return VAMOR_ERROR_BAD_IMAGE;
    // Refuses a bad count outright; without this, FeatureSetFrom would clamp it and the record
    // would be written with minutiae silently missing.
    if (!MinutiaeInRange(*features)) return VAMOR_ERROR_BAD_FEATURES;
    std::unique_ptr<FeatureSet> fs(new FeatureSet);
    FeatureSetFrom(*features, fs.get());
    // A minutia beyond the binary records' 14-bit coordinates: the image is
    // too large for the record, as a side above 65535 is.
    if (!vamor::RecordFits(*fs, frame, format, &unfit)) return VAMOR_ERROR_BAD_IMAGE;
    std::string text;
    std::vector<uint8_t> bytes;
    // The xyt form is text and the other two are binary; both end up in one byte vector so that
    // the length and capacity handling below is shared. No terminating null is added to the text.
    if (format == VAMOR_RECORD_XYT) {
      text = vamor::FormatXytRecord(*fs, frame);
      bytes.assign(text.begin(), text.end());
    } else {
      bytes = vamor::EncodeMinutiaRecord(vamor::RecordFromFeatures(*fs, frame, format));
    }
    *length = bytes.size();
    // The length has been stored by now, so the caller learns how much room to provide. Nothing is
    // written to a buffer that is too small.
    if (out == nullptr || capacity < bytes.size()) return VAMOR_ERROR_BUFFER_TOO_SMALL;
    if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
    return VAMOR_OK;
  });
}

VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorReadMinutiaRecord(const unsigned char* bytes,
                                                                size_t length, int format,
                                                                VamorMinutiaRecord* record) {
  if (bytes == nullptr || record == nullptr) return VAMOR_ERROR_NULL_ARGUMENT;
  if (!SizeOk(record, kRecordV1Size)) return VAMOR_ERROR_BAD_RECORD_SIZE;
  // Besides the two binary formats, 0 is accepted and handed to the decoder as it is. The xyt text
  // form cannot be read back here.
  if (format != 0 && format != VAMOR_RECORD_ISO && format != VAMOR_RECORD_ANSI) {
    return VAMOR_ERROR_BAD_FORMAT;
  }
  return Guarded([&] {
    vamor::MinutiaRecord r;
    if (!vamor::DecodeMinutiaRecord(bytes, length, format, &r, nullptr)) {
      return VAMOR_ERROR_BAD_RECORD;
    }
    VamorMinutiaRecord out;
    // Zeroed so that minutia slots past the count, and any padding, hold nothing from the stack
    // when the record is copied out.
    std::memset(&out, 0, sizeof out);
    // Keeps the caller's declared size, which the copy below would otherwise replace with 0.
    out.size = record->size;
    out.format = r.format;
    out.recordLength = r.recordLength;
    out.trailingBytes = r.trailingBytes;
    out.productOwner = r.productOwner;
    out.productType = r.productType;
    out.equipment = r.equipment;
    out.imageWidth = r.imageWidth;
    out.imageHeight = r.imageHeight;
    out.xResolution = r.xResolution;
    out.yResolution = r.yResolution;
    out.viewCount = r.viewCount;
    out.fingerPosition = r.fingerPosition;
    out.viewNumber = r.viewNumber;
    out.impressionType = r.impressionType;
    out.fingerQuality = r.fingerQuality;
    out.minutiaCount = static_cast<int>(r.minutiae.size());
    for (size_t i = 0; i < r.minutiae.size(); ++i) {
      const auto& m = r.minutiae[i];
      out.minutiae[i] = VamorRecordMinutia{m.type, m.x, m.y, m.angle, m.quality};
    }
    out.extendedDataLength = r.extendedDataLength;
    // The caller's record is first touched here, after decoding has succeeded, and for no more
    // bytes than it declared.
    std::memcpy(record, &out, Fill(record->size, sizeof out));
    return VAMOR_OK;
  });
}

}  // extern "C"

// Compares two features records, whether extracted or decoded from a template. Both are first
// converted and checked by MatchPrintOf; the comparison's own result is then returned unchanged.
VAMOR_EXTRACT_API int VAMOR_EXTRACT_CALL VamorCompare(const VamorFeatures* a,
                                                      const VamorFeatures* b) {
  if (a == nullptr || b == nullptr) return VAMOR_ERROR_NULL_ARGUMENT;
  return Guarded([&] {
    vamor::MatchTemplate ta;
    vamor::MatchTemplate tb;
    int status = MatchPrintOf(*a, &ta);
    // The second print is prepared only if the first was accepted, so when both are bad the code
    // describes `a`.
    if (status == VAMOR_OK) status = MatchPrintOf(*b, &tb);
    if (status != VAMOR_OK) return status;
    return vamor::CompareTemplates(ta, tb);
  });
}
