// The driver's choice of the re-smoothing stages from the pass and level
// counts, on a made print: a disc of concentric ridges on a light ground.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"

namespace {

using namespace vamor;

constexpr int kSide = 240;

std::vector<uint8_t> RingPrint() {
  std::vector<uint8_t> pixels(kSide * kSide, 230);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      const double r = std::hypot(x - 120.0, y - 110.0);
      if (r < 100) {
        pixels[y * kSide + x] = static_cast<uint8_t>(128 + 100 * std::sin(r * 0.7));
      }
    }
  }
  return pixels;
}

struct Counts {
  int passes, levelBase, levelSpan;
};

// The binary ridge image followed by the template.
std::vector<uint8_t> BinaryAndTemplate(const Counts& k) {
  static const std::vector<uint8_t> print = RingPrint();
  ExtractContext* c = CreateExtractContext();
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(SetExtractParam(kParamFlowSmoothPasses, k.passes, c), 0);
  EXPECT_EQ(SetExtractParam(kParamLevelBase, k.levelBase, c), 0);
  EXPECT_EQ(SetExtractParam(kParamLevelSpan, k.levelSpan, c), 0);
  std::vector<uint8_t> binary(kSide * kSide);
  ExtractionDumps dumps;
  dumps.binaryImage = binary.data();
  ExtractOptions options;
  options.dumps = &dumps;
  auto features = std::make_unique<FeatureSet>();
  std::vector<uint8_t> out(kMaxTemplateBytes);
  int length = 0;
  ExtractTemplateWith(kSide, kSide, print.data(), 500, out.data(), &length, c, features.get(),
                      options);
  FreeExtractContext(c);
  binary.insert(binary.end(), out.begin(), out.begin() + length);
  return binary;
}

TEST(ExtractDriver, LevelsNearIntMaxActAsTheHighestLevel) {
  // A smoothing level saturates at 7, so these counts must give the result
  // of the saturated levels; the first two add up to 2^32 with the passes, a
  // sum that once wrapped to 0 and skipped the re-smoothing altogether.
  const struct {
    Counts large, saturated;
  } cases[] = {
      {{2, INT_MAX, INT_MAX}, {2, 7, 1}},
      {{16, INT_MAX, INT_MAX - 14}, {16, 7, 1}},
      {{2, 0, INT_MAX}, {2, 0, 1000}},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(BinaryAndTemplate(k.large), BinaryAndTemplate(k.saturated))
        << k.large.passes << " " << k.large.levelBase << " " << k.large.levelSpan;
  }
}

TEST(ExtractDriver, EachCountAloneRunsTheReSmoothing) {
  const std::vector<uint8_t> none = BinaryAndTemplate({0, 0, 0});
  for (const Counts& k : {Counts{1, 0, 0}, Counts{0, 1, 0}, Counts{0, 0, 1}}) {
    EXPECT_NE(BinaryAndTemplate(k), none) << k.passes << " " << k.levelBase << " " << k.levelSpan;
  }
}

}  // namespace
