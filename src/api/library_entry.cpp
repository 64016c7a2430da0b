#include <cstring>
#include <memory>
#include <new>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "core/allocation.h"
#include "core/row_image.h"
#include "template/template_encoder.h"
#include "vamor.h"

namespace vamor {

bool NormalizedSize(int width, int height, int dpi, int* newWidth, int* newHeight) {
  if (width <= 0 || height <= 0 || dpi <= 0) return false;
  int64_t w = static_cast<int64_t>(width) * 500 / dpi;
  int64_t h = static_cast<int64_t>(height) * 500 / dpi;
  if (w < kMinImageSide || h < kMinImageSide) return false;
  // Each side is at most the pixel limit before the product is taken: two
  // sides near 2^35 (INT_MAX at 50 dpi) would overflow even 64 bits.
  if (w > kMaxImagePixels || h > kMaxImagePixels || w * h > kMaxImagePixels) return false;
  // The resampling sums run up to newWidth * width and newHeight * height.
  if (w * width > INT32_MAX || h * height > INT32_MAX) return false;
  *newWidth = static_cast<int>(w);
  *newHeight = static_cast<int>(h);
  return true;
}

// The source offsets advance as running sums (height per destination row,
// width per destination column); NormalizedSize keeps them within 32 bits.
void ResampleImage(int width, int height, const uint8_t* pixels, int newWidth, int newHeight,
                   RowImage image) {
  int rowSum = 0;
  for (int r = 0; r < newHeight; ++r, rowSum += height) {
    const uint8_t* src = pixels + static_cast<size_t>(rowSum / newHeight) * width;
    uint8_t* dst = image[r];
    if (newWidth == width) {
      std::memcpy(dst, src, static_cast<size_t>(width));
      continue;
    }
    int colSum = 0;
    for (int c = 0; c < newWidth; ++c, colSum += width) dst[c] = src[colSum / newWidth];
  }
}

int ExtractTemplateWith(int width, int height, const uint8_t* pixels, int dpi, uint8_t* out,
                        int* outLen, const ExtractContext* context, FeatureSet* featureSet,
                        const ExtractOptions& options) {
  const ExtractContext* c = context != nullptr ? context : DefaultContext();
  if (c == nullptr) return kResultNoContext;
  if (dpi < kMinDpi || dpi > kMaxDpi) return kResultBadResolution;
  int newWidth = 0;
  int newHeight = 0;
  if (pixels == nullptr || out == nullptr || outLen == nullptr ||
      !NormalizedSize(width, height, dpi, &newWidth, &newHeight)) {
    return kResultBadImage;
  }
  try {
    ScopedRowImage image(newWidth, newHeight, ScopedRowImage::kForOverwrite);
    ResampleImage(width, height, pixels, newWidth, newHeight, image);
    if (options.dumps != nullptr && options.dumps->resampledImage != nullptr) {
      for (int y = 0; y < newHeight; ++y) {
        std::memcpy(options.dumps->resampledImage + static_cast<size_t>(y) * newWidth, image[y],
                    static_cast<size_t>(newWidth));
      }
    }
    std::unique_ptr<FeatureSet> fs(new FeatureSet);
    std::memset(fs.get(), 0, sizeof(FeatureSet));
    const int result = ExtractFeatures(newWidth, newHeight, image, fs.get(), *c, options);
    *outLen = EncodeTemplate(*fs, out, *c);
    if (featureSet != nullptr) *featureSet = *fs;
    if (c->returnScore != 0) return result;
    return result != 0 ? kResultOk : kResultNotPassed;
  } catch (const std::bad_alloc&) {
    return kResultOutOfMemory;
  } catch (...) {
    return kResultOutOfMemory;
  }
}

int ExtractTemplate(int width, int height, const uint8_t* pixels, int dpi, uint8_t* out,
                    int* outLen, ExtractContext* context) {
  return ExtractTemplateWith(width, height, pixels, dpi, out, outLen, context, nullptr,
                             ExtractOptions{});
}

}  // namespace vamor

extern "C" VAMOR_API int VAMOR_CALL GetImgQuality(int width, int height,
                                                  const unsigned char* pixels) {
  using namespace vamor;
  // Large enough for any context's template, so even the shared default
  // context (used when no context of our own can be made) cannot overrun it.
  uint8_t buffer[kMaxTemplateBytes];
  buffer[1] = 0;
  ExtractContext* context = CreateExtractContext();
  SetExtractParam(kParamTemplateSections, 1, context);
  int length = 0;
  // The score rests on the foreground mask and the disorder score alone, so
  // the extraction stops once they are final: the same byte, without the
  // enhancement, the skeleton and the minutiae that the template would carry
  // and this call discards. Memory running out in those stages thus no
  // longer turns a finished score into 0.
  ExtractOptions options;
  options.qualityOnly = true;
  ExtractTemplateWith(width, height, pixels, 500, buffer, &length, context, nullptr, options);
  if (context != nullptr) FreeExtractContext(context);
  return buffer[1];
}

#if !defined(_WIN32)
// Outside Windows the loader hooks are module constructors and destructors:
// they run when the shared library is loaded and unloaded, and for programs
// that link the static library, at start-up and exit (this object file comes
// in with GetImgQuality or ExtractTemplate).
__attribute__((constructor)) static void VamorProcessAttach() {
  vamor::CreateDefaultContext();
}
__attribute__((destructor)) static void VamorProcessDetach() {
  vamor::ReleaseDefaultContext();
  vamor::ReleaseAtUnload();
}
#endif
