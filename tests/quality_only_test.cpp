// The quality-only path stops once the foreground mask is final; its quality
// byte, disorder score and result must be those of the full extraction, on
// every image and under every profile. GetImgQuality takes that path and must
// return the byte the full extraction's template carries.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "indexed_images.h"
#include "pgm_reader.h"
#include "vamor.h"

namespace {

using test_images::ReadIndexedImages;
using Image = test_images::IndexedImage;

// Loads the images on the first call and hands out the same vector afterwards, so the many
// parameterised tests do not read the files again. The samples come first, followed by the
// development images.
const std::vector<Image>& Images() {
  static const std::vector<Image> images = [] {
    std::vector<Image> all;
    ReadIndexedImages(VAMOR_SAMPLES_DIR, &all);
    ReadIndexedImages(VAMOR_TESTDATA_DIR "/fingerprints", &all);
    return all;
  }();
  return images;
}

// What one extraction reports. The quality is taken both from the feature set and from the
// template, so a path that fills only one of them correctly is still caught.
struct Outcome {
  int result;
  int quality;       // the feature set's quality
  int templateByte;  // the template's quality byte
  int disorderScore;
};

// Runs one extraction in either mode. Features, template buffer and dumps are new for each call,
// so a value left by the full run cannot pass for a result of the quality-only run; only the
// context is shared.
Outcome Extract(const vamor_tool::GreyImage& grey, vamor::ExtractContext* context,
                bool qualityOnly) {
  auto features = std::make_unique<vamor::FeatureSet>();
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  vamor::ExtractionDumps dumps;
  vamor::ExtractOptions options;
  options.qualityOnly = qualityOnly;
  // The disorder score is read from the dumps, so they are requested in both modes.
  options.dumps = &dumps;
  int length = 0;
  Outcome run;
  run.result = vamor::ExtractTemplateWith(grey.width, grey.height, grey.pixels.data(), grey.dpi,
                                          out.data(), &length, context, features.get(), options);
  run.quality = features->quality;
  // A template shorter than two bytes has no quality byte. The value -1 lies outside 0 to 255, so
  // a missing byte never equals a real one, while two missing bytes agree.
  run.templateByte = length > 1 ? out[1] : -1;
  run.disorderScore = dumps.disorderScore;
  return run;
}

class QualityOnly : public testing::TestWithParam<int> {};

// Compares the two modes image by image under one profile. Both use the same context, the full run
// first, so their settings are identical.
TEST_P(QualityOnly, EqualsFullExtractionOnEveryImage) {
  const int profile = GetParam();
  ASSERT_FALSE(Images().empty()) << "samples/ must hold images";
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  ASSERT_NE(context, nullptr);
  ASSERT_EQ(vamor::SetExtractParam(vamor::kParamProfile, profile, context), 0);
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

// Each value becomes a separate test with a context of its own, so a failure under one profile
// does not keep the others from running.
INSTANTIATE_TEST_SUITE_P(EveryProfile, QualityOnly,
                         testing::Values(0, 100, 200, 300, 400, 500, 600, 700, 800, 810, 900, 1000,
                                         1100, 1200));

// The exported call as it was before it took the quality-only path: the whole
// extraction under its settings, and the quality byte of the template.
int FullExtractionQuality(int width, int height, const uint8_t* pixels) {
  // Zeroed because the result code is not looked at: when an extraction leaves the buffer
  // untouched, the function returns 0. The comparisons on rejected input depend on this.
  std::vector<uint8_t> buffer(vamor::kMaxTemplateBytes, 0);
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  vamor::SetExtractParam(vamor::kParamTemplateSections, 1, context);
  int length = 0;
  // GetImgQuality has no resolution parameter, so the comparison uses 500 for each image, whatever
  // the image's own dpi says.
  vamor::ExtractTemplate(width, height, pixels, 500, buffer.data(), &length, context);
  vamor::FreeExtractContext(context);
  return buffer[1];
}

TEST(GetImgQuality, EqualsTheFullExtractionOnEveryImage) {
  ASSERT_FALSE(Images().empty()) << "samples/ must hold images";
  std::vector<Image> development;
  ReadIndexedImages(VAMOR_TESTDATA_DIR "/fingerprints", &development);
  // Absent development images do not fail or skip the test; the message records that the run
  // covered the samples alone.
  if (development.empty()) {
    std::cout << "development images absent (" VAMOR_TESTDATA_DIR "): samples only\n";
  }
  for (const Image& image : Images()) {
    const vamor_tool::GreyImage& g = image.image;
    EXPECT_EQ(GetImgQuality(g.width, g.height, g.pixels.data()),
              FullExtractionQuality(g.width, g.height, g.pixels.data()))
        << image.name;
    // Crops: the smallest accepted sizes, one block row, a narrow strip.
    for (const auto& crop :
         {std::pair<int, int>{16, 16}, {17, 31}, {g.width, 16}, {16, g.height}}) {
      // The crop is taken from the top left corner and packed row by row, because the call
      // receives a width but no row stride. A 17 by 31 crop becomes 527 consecutive bytes. The
      // source must be at least as large as the crop.
      std::vector<uint8_t> pixels;
      for (int y = 0; y < crop.second; ++y) {
        const uint8_t* row = g.pixels.data() + static_cast<size_t>(y) * g.width;
        pixels.insert(pixels.end(), row, row + crop.first);
      }
      EXPECT_EQ(GetImgQuality(crop.first, crop.second, pixels.data()),
                FullExtractionQuality(crop.first, crop.second, pixels.data()))
          << image.name << " cropped to " << crop.first << "x" << crop.second;
    }
  }
}

TEST(GetImgQuality, EqualsTheFullExtractionOnBadAndDegenerateInput) {
  std::vector<uint8_t> noise(300 * 200);
  uint32_t state = 12345;
  // A linear congruential generator with a fixed start, so each run sees the same pixels. The
  // unsigned arithmetic wraps at 32 bits, and the top byte is used because the low bits of such a
  // generator repeat after short periods.
  for (uint8_t& p : noise) {
    state = state * 1103515245u + 12345u;
    p = static_cast<uint8_t>(state >> 24);
  }
  const std::vector<uint8_t> black(300 * 200, 0);
  const std::vector<uint8_t> white(300 * 200, 255);
  const std::vector<uint8_t> stripes = [] {
    std::vector<uint8_t> v(300 * 200);
    // Vertical stripes, four dark columns and then four light ones. The column is i % 300; since
    // 300 leaves 4 when divided by 8, using i alone would swap dark and light on each new row and
    // give a checkerboard.
    for (size_t i = 0; i < v.size(); ++i) v[i] = (i % 300) % 8 < 4 ? 40 : 220;
    return v;
  }();
  // The bad sizes are paired with a buffer of only 60,000 bytes, although 2897 by 2897 would need
  // 8,392,609. These cases therefore require both calls to turn the size down before they read
  // pixels.
  const struct {
    const char* why;
    int width, height;
    const uint8_t* pixels;
  } cases[] = {
      {"no pixels", 300, 200, nullptr},
      {"zero width", 0, 200, noise.data()},
      {"zero height", 300, 0, noise.data()},
      {"negative width", -300, 200, noise.data()},
      {"negative height", 300, -200, noise.data()},
      {"15 by 15", 15, 15, noise.data()},
      {"15 rows", 300, 15, noise.data()},
      {"above the pixel limit", 2897, 2897, noise.data()},
      {"largest sizes", INT_MAX, INT_MAX, noise.data()},
      {"smallest sizes", INT_MIN, INT_MIN, noise.data()},
      {"noise", 300, 200, noise.data()},
      {"black", 300, 200, black.data()},
      {"white", 300, 200, white.data()},
      {"stripes", 300, 200, stripes.data()},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(GetImgQuality(k.width, k.height, k.pixels),
              FullExtractionQuality(k.width, k.height, k.pixels))
        << k.why;
  }
}

}  // namespace
