// The library entry: resolution normalisation, extraction and encoding.
#pragma once

#include <cstdint>

#include "api/extract_context.h"
#include "core/feature_set.h"
#include "core/row_image.h"
#include "extract/extract_features.h"
#include "template/template_encoder.h"

namespace vamor {

// Resolutions accepted by ExtractTemplate.
constexpr int kMinDpi = 50;
constexpr int kMaxDpi = 5000;
// The 500 dpi image must cover at least one 16 by 16 block and at most 2^23
// pixels: then every window sum of 8-bit values, every pixel count times 100
// and every resampling product fits a signed 32-bit integer.
constexpr int kMinImageSide = 16;
constexpr int64_t kMaxImagePixels = int64_t{1} << 23;
// Template bytes GetImgQuality needs; any context's template fits kMaxTemplateBytes.
constexpr int kMaxTemplateBytes =
    7 + 5 * kMaxMinutiae + 1 + 4 * kMaxSingular + 2 + kMaxGridSide * kMaxGridSide;

// The 500 dpi size of a width x height image at `dpi`; false when the size is
// outside the accepted range (see kMinImageSide, kMaxImagePixels).
bool NormalizedSize(int width, int height, int dpi, int* newWidth, int* newHeight);

// Nearest-neighbour resampling of `height` rows of `width` bytes into the
// newWidth x newHeight raster `image`: pixel (c, r) comes from column
// c * width / newWidth of row r * height / newHeight.
void ResampleImage(int width, int height, const uint8_t* pixels, int newWidth, int newHeight,
                   RowImage image);

// The template encoder's settings in a context, and the encoder under a
// context's settings.
inline TemplateSettings TemplateSettingsOf(const ExtractContext& context) {
  return {context.templateMaxMinutiae, context.templateSpreadByte, context.templateSingular,
          context.templateMaxSingular, context.templateCoresOnly,  context.templateGrid};
}
inline int TemplateSizeBound(const ExtractContext& context) {
  return TemplateSizeBound(TemplateSettingsOf(context));
}
inline int EncodeTemplate(const FeatureSet& featureSet, uint8_t* out,
                          const ExtractContext& context) {
  return EncodeTemplate(featureSet, out, TemplateSettingsOf(context));
}

// Brings the image to 500 dpi, extracts its features and writes the template
// into `out`, which must hold TemplateSizeBound(context) bytes (at most
// kMaxTemplateBytes). Returns 0 (passed), -103 (not passed) or the
// disorderScore (returnScore set), and on failure -3, -101, -102 or -104
// without writing to out or outLen. Never throws.
int ExtractTemplate(int width, int height, const uint8_t* pixels, int dpi, uint8_t* out,
                    int* outLen, ExtractContext* context);

// The same for tools: also hands back the feature set (may be null) and takes
// the driver's options (dumps, quality only).
int ExtractTemplateWith(int width, int height, const uint8_t* pixels, int dpi, uint8_t* out,
                        int* outLen, const ExtractContext* context, FeatureSet* featureSet,
                        const ExtractOptions& options);

}  // namespace vamor
