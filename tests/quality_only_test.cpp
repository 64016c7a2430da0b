// The quality-only path stops once the foreground mask is final; its quality
// byte, disorder score and result must be those of the full extraction, on
// every image and under every profile.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "indexed_images.h"
#include "pgm_reader.h"

namespace {

using test_images::ReadIndexedImages;
using Image = test_images::IndexedImage;

const std::vector<Image>& Images() {
  static const std::vector<Image> images = [] {
    std::vector<Image> all;
    ReadIndexedImages(VAMOR_SAMPLES_DIR, &all);
    ReadIndexedImages(VAMOR_TESTDATA_DIR "/fingerprints", &all);
    return all;
  }();
  return images;
}

struct Outcome {
  int result;
  int quality;       // the feature set's quality
  int templateByte;  // the template's quality byte
  int disorderScore;
};

Outcome Extract(const vamor_tool::GreyImage& grey, vamor::ExtractContext* context,
                bool qualityOnly) {
  auto features = std::make_unique<vamor::FeatureSet>();
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  vamor::ExtractionDumps dumps;
  vamor::ExtractOptions options;
  options.qualityOnly = qualityOnly;
  options.dumps = &dumps;
  int length = 0;
  Outcome run;
  run.result = vamor::ExtractTemplateWith(grey.width, grey.height, grey.pixels.data(), grey.dpi,
                                          out.data(), &length, context, features.get(), options);
  run.quality = features->quality;
  run.templateByte = length > 1 ? out[1] : -1;
  run.disorderScore = dumps.disorderScore;
  return run;
}

class QualityOnly : public testing::TestWithParam<int> {};

TEST_P(QualityOnly, EqualsFullExtractionOnEveryImage) {
  const int profile = GetParam();
  ASSERT_FALSE(Images().empty()) << "samples/ must hold images";
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(vamor::SetExtractParam(1000, profile, context), 0);
  for (const Image& image : Images()) {
    const Outcome full = Extract(image.image, context, false);
    const Outcome fast = Extract(image.image, context, true);
    EXPECT_EQ(fast.result, full.result) << image.name << " profile " << profile;
    EXPECT_EQ(fast.quality, full.quality) << image.name << " profile " << profile;
    EXPECT_EQ(fast.templateByte, full.templateByte) << image.name << " profile " << profile;
    EXPECT_EQ(fast.disorderScore, full.disorderScore) << image.name << " profile " << profile;
  }
  vamor::FreeExtractContext(context);
}

INSTANTIATE_TEST_SUITE_P(EveryProfile, QualityOnly,
                         testing::Values(0, 100, 200, 300, 400, 500, 600, 700, 800, 810, 900, 1000,
                                         1100, 1200));

}  // namespace
