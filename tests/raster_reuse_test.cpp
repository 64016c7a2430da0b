// Rasters that their first stage writes whole are not cleared when they are
// taken, so a thread's next extraction may start on rows that still hold
// anything an earlier call left there. No output may depend on that.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "core/allocation.h"
#include "core/row_image.h"
#include "indexed_images.h"

namespace {

using test_images::IndexedImage;

struct Extraction {
  int result = 0;
  std::vector<uint8_t> templateBytes;
  int quality = 0;
};

Extraction Extract(const vamor_tool::GreyImage& grey, vamor::ExtractContext* context) {
  Extraction run;
  run.templateBytes.assign(vamor::kMaxTemplateBytes, 0);
  auto features = std::make_unique<vamor::FeatureSet>();
  int length = 0;
  run.result =
      vamor::ExtractTemplateWith(grey.width, grey.height, grey.pixels.data(), grey.dpi,
                                 run.templateBytes.data(), &length, context, features.get(), {});
  run.templateBytes.resize(length > 0 ? static_cast<size_t>(length) : 0);
  run.quality = features->quality;
  return run;
}

// Leaves this thread keeping `count` rasters of the image's size whose rows,
// gaps included, hold `fill`: the next rasters of that size take them.
void KeepFilledRasters(int width, int height, uint8_t fill, int count) {
  vamor::ReleaseKeptBlocks();
  std::vector<vamor::RowImage> rasters;
  for (int i = 0; i < count; ++i) {
    vamor::RowImage r = vamor::AllocRowImage(width, height);
    ASSERT_NE(r, nullptr);
    for (int y = 0; y < height; ++y) std::memset(r[y], fill, static_cast<size_t>(width));
    rasters.push_back(r);
  }
  for (vamor::RowImage r : rasters) vamor::FreeRowImage(r, height);
}

TEST(RasterReuse, OutputsDoNotDependOnWhatKeptRastersHeld) {
  std::vector<IndexedImage> images;
  test_images::ReadIndexedImages(VAMOR_SAMPLES_DIR, &images);
  ASSERT_FALSE(images.empty()) << "samples/ must hold images";
  // Default settings, grey verification on and off, and a profile with the
  // other smoothing and binarisation choices.
  for (const int profile : {0, 300, 810, 1200}) {
    vamor::ExtractContext* context = vamor::CreateExtractContext();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(vamor::SetExtractParam(vamor::kParamProfile, profile, context), 0);
    for (const int greyVerify : {0, 1}) {
      context->greyVerify = greyVerify;
      for (const IndexedImage& image : images) {
        const vamor_tool::GreyImage& grey = image.image;
        vamor::ReleaseKeptBlocks();
        const Extraction clean = Extract(grey, context);
        for (const uint8_t fill : {0xFF, 0x80, 0x01}) {
          KeepFilledRasters(grey.width, grey.height, fill, 6);
          const Extraction reused = Extract(grey, context);
          SCOPED_TRACE(image.name + " profile " + std::to_string(profile) + " greyVerify " +
                       std::to_string(greyVerify) + " fill " + std::to_string(fill));
          EXPECT_EQ(reused.result, clean.result);
          EXPECT_EQ(reused.quality, clean.quality);
          EXPECT_EQ(reused.templateBytes, clean.templateBytes);
        }
      }
    }
    vamor::FreeExtractContext(context);
  }
  vamor::ReleaseKeptBlocks();
}

}  // namespace
