/*
 * Tests the quality formula on its own and through the calls that use it. The formula takes two
 * integers, p from 0 to 99 and s from 0 to 255, and is checked against worked values, against its
 * intermediate terms and over its whole input range. Uniform images and one very wide image then
 * check the score and the direction grid from pixels onward.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "api/extract_context.h"
#include "core/row_image.h"
#include "extract/extract_features.h"
#include "vamor.h"

namespace vamor {
namespace {

TEST(QualityScore, FormulaCases) {
  struct Case {
    int p, s, quality;
    const char* why;
  } cases[] = {
      {80, 40, 79, "X = 31.294 enters twice, Y = 17.045"},
      {99, 4, 120, "the largest quality"},
      {99, 255, 0, "no clear ridges"},
      {0, 0, 22, "X truncated before it is doubled (2X + Y would give 23)"},
      {50, 100, 29, "mid values"},
      {0, 255, 0, "S = 255 gives t = v = 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(QualityScore(c.p, c.s), c.quality) << c.why;
}

TEST(QualityScore, TermsOfTheWorkedExample) {
  const QualityTerms q = ComputeQualityTerms(80, 40);
  EXPECT_EQ(q.t, 83);
  EXPECT_EQ(q.v, 124);
  EXPECT_EQ(q.A, 20);
  EXPECT_EQ(q.B, -24);
  EXPECT_EQ(q.D, 1552);
  EXPECT_NEAR(q.X, 31.294, 0.001);
  EXPECT_NEAR(q.Y, 17.045, 0.001);
  // Both terms lose their fraction before they are combined: 2 * 31 + 17 = 79, the value expected
  // for the same inputs in the table above.
  EXPECT_EQ(q.quality, 2 * static_cast<int>(q.X) + static_cast<int>(q.Y));
}

TEST(QualityScore, RangeOverEveryInput) {
  int best = 0;
  // All 25,600 input pairs are tried. Tracking the maximum shows that 120 is really reached and is
  // not just a loose upper bound.
  for (int p = 0; p <= 99; ++p) {
    for (int s = 0; s <= 255; ++s) {
      const int q = QualityScore(p, s);
      ASSERT_GE(q, 0) << p << " " << s;
      ASSERT_LE(q, 120) << p << " " << s;
      best = std::max(best, q);
    }
    EXPECT_EQ(QualityScore(p, 255), 0);
  }
  EXPECT_EQ(best, 120);
}

TEST(QualityScore, UniformImageScoresZero) {
  for (int grey : {0, 128, 255}) {
    std::vector<uint8_t> pixels(200 * 150, static_cast<uint8_t>(grey));
    EXPECT_EQ(GetImgQuality(200, 150, pixels.data()), 0) << grey;
  }
}

TEST(ExtractFeatures, WideImageKeepsOnly128GridColumns) {
  const int w = 3000, h = 50;
  // Bit 2 of x switches every four columns, which gives vertical stripes with a period of eight
  // pixels.
  ScopedRowImage image(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.get()[y][x] = static_cast<uint8_t>((x & 4) ? 40 : 210);
  std::unique_ptr<FeatureSet> fs(new FeatureSet());
  ExtractContext* context = CreateExtractContext();
  ASSERT_NE(context, nullptr);
  ExtractOptions options;
  options.qualityOnly = true;
  ExtractFeatures(w, h, image, fs.get(), *context, options);
  FreeExtractContext(context);
  // Blocks are 16 pixels wide: 3000 / 16 gives 187 whole columns, of which 128 are kept, while 50
  // / 16 gives the 3 rows.
  EXPECT_EQ(fs->grid.cols, 128) << "the field itself has 187 block columns";
  EXPECT_EQ(fs->grid.rows, 3);
  EXPECT_LE(fs->quality, 120);
}

}  // namespace
}  // namespace vamor
