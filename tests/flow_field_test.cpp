/*
 * Checks the per-pixel orientation and disorder field of a grey image against slow definitions.
 * The field functions work in place: the grey image is replaced by its disorder, and the
 * orientation goes into the low seven bits of the mask. The tests therefore build the same random
 * image twice from one seed, give one to the code and keep the other as the reference for
 * SlowEstimate. Further tests cover the row terms the field is summed from, the agreement of one
 * combined pass with two separate ones, and images whose answer is known beforehand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "core/row_image.h"
#include "flow/flow.h"

namespace vamor {
namespace {

// The same seed and size always give the same image, which the tests use to get an untouched twin
// of an image that is overwritten. Grey levels lie between 100 and 159.
ScopedRowImage RandomImage(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  ScopedRowImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.get()[y][x] = static_cast<uint8_t>(100 + rng() % 60);
  return img;
}

bool Same(int w, int h, const RowImage a, const RowImage b) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (a[y][x] != b[y][x]) return false;
  return true;
}

// Direct definition of one pixel's orientation and disorder.
LocalOrientation SlowEstimate(int w, int h, const RowImage img, int x, int y, int r, bool squared,
                              int flatLevel, int* disorder) {
  // As border pixels have no terms, a window near the edge adds up fewer pixels than its nominal
  // area.
  DirectionalSums s{0, 0, 0, 0};
  for (int yy = std::max(1, y - r); yy <= std::min(h - 2, y + r); ++yy)
    for (int xx = std::max(1, x - r); xx <= std::min(w - 2, x + r); ++xx) {
      const DirectionalSums t = PixelDirectionalSums(img, xx, yy, squared);
      s.h += t.h, s.f += t.f, s.v += t.v, s.r += t.r;
    }
  // The f and r sums are scaled by 71/100, close to 1 / sqrt(2), or by 1/2, the square of that,
  // for squared terms. Multiplying before the integer division keeps precision: 3 becomes 213 /
  // 100 = 2, not 0.
  const LocalOrientation e =
      squared ? EstimateLocalOrientation(s.h, s.f / 2, s.v, s.r / 2)
              : EstimateLocalOrientation(s.h, 71 * s.f / 100, s.v, 71 * s.r / 100);
  // The flat threshold uses the full window area even where the window is clipped, so pixels near
  // the border turn flat more easily. With r = 3 and flatLevel 3 it is 2 * 49 * 3 = 294, and a
  // largest sum of 294 still counts as flat. Only the disorder is forced to 255; the orientation
  // in e stays as estimated.
  const int64_t side = 2 * r + 1;
  *disorder = e.vmax <= 2 * side * side * flatLevel ? 255 : e.disorder;
  return e;
}

// The row terms, stored and added, against the terms of each pixel, at widths
// that end the row after whole vector groups and after every shorter rest;
// nothing past column width - 1 is written.
TEST(FlowField, RowTermsMatchEachPixelAtEveryRowEnd) {
  constexpr int16_t kGuard = -7, kStart = 1000;
  for (int w = 3; w <= 200; ++w) {
    ScopedRowImage img = RandomImage(w, 3, static_cast<unsigned>(w));
    // The middle row gets values from the whole byte range instead of the narrow band of
    // RandomImage.
    for (int x = 0; x < w; ++x) img.get()[1][x] = static_cast<uint8_t>((x * 37) % 256);
    // Each of the four term rows has 64 spare elements behind its w columns, which must still hold
    // kGuard afterwards.
    const size_t span = static_cast<size_t>(w) + 64;
    std::vector<int16_t> stored(4 * span, kGuard), added(4 * span, kGuard);
    std::fill(added.begin(), added.begin() + w, kStart);
    for (int k = 1; k < 4; ++k)
      std::fill(added.begin() + k * span, added.begin() + k * span + w, kStart);
    // Splits one vector into four rows of span elements. Their order h, f, v, r has to match the
    // order of want below.
    auto rowsOf = [span](std::vector<int16_t>& v) {
      return DirectionalTermRows{v.data(), v.data() + span, v.data() + 2 * span,
                                 v.data() + 3 * span};
    };
    const RowImage rows = img.get();
    DirectionalRowTerms(w, rows[0], rows[1], rows[2], rowsOf(stored));
    AddDirectionalRowTerms(w, rows[0], rows[1], rows[2], rowsOf(added));
    for (int x = 0; x < w + 64; ++x) {
      // Columns 0 and w - 1 have zero terms. The storing form must therefore write 0 over the
      // guard there, while the adding form must leave kStart as it was.
      const bool interior = x >= 1 && x <= w - 2;
      const DirectionalSums t =
          interior ? PixelDirectionalSums(rows, x, 1, false) : DirectionalSums{};
      const int64_t want[4] = {t.h, t.f, t.v, t.r};
      for (int k = 0; k < 4; ++k) {
        const int16_t s = stored[k * span + x], a = added[k * span + x];
        if (x >= w) {
          ASSERT_EQ(s, kGuard) << w << " " << x;
          ASSERT_EQ(a, kGuard) << w << " " << x;
        } else {
          ASSERT_EQ(s, want[k]) << w << " " << x << " " << k;
          ASSERT_EQ(a, kStart + want[k]) << w << " " << x << " " << k;
        }
      }
    }
  }
}

TEST(FlowField, BothRoutesMatchDirectDefinition) {
  const int w = 37, h = 29, flat = 3;
  // The cases cover equal and unequal radii, squared terms and windows of a single pixel.
  struct Case {
    int orientRadius, disorderRadius, squared;
  } cases[] = {{4, 4, 0}, {3, 6, 0}, {4, 4, 1}, {0, 0, 0}, {5, 2, 1}};
  for (const Case& c : cases) {
    ScopedRowImage grey = RandomImage(w, h, 17), work = RandomImage(w, h, 17);
    ScopedRowImage mask(w, h);
    for (int y = 0; y < h; ++y) mask.get()[y][y % w] = 128;  // background flags survive
    // From here on work holds the disorder, so the expected values have to come from grey.
    BuildFlowField(w, h, work, mask, {c.orientRadius, c.disorderRadius, flat, c.squared});
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int unused, disorder;
        const LocalOrientation o =
            SlowEstimate(w, h, grey, x, y, c.orientRadius, c.squared != 0, flat, &unused);
        // Disorder is expected from unsquared terms even in the cases that square the terms for
        // the orientation.
        SlowEstimate(w, h, grey, x, y, c.disorderRadius, false, flat, &disorder);
        ASSERT_EQ(mask.get()[y][x] & 127, o.orientation) << c.orientRadius << " " << x << "," << y;
        ASSERT_EQ(mask.get()[y][x] & 128, x == y % w ? 128 : 0);
        ASSERT_EQ(work.get()[y][x], disorder) << c.disorderRadius << " " << x << "," << y;
      }
    }
  }
}

// The window's column updates end each row after whole vector groups and
// after every shorter rest: the field matches the direct definition at every
// width up to a hundred.
TEST(FlowField, MatchesDirectDefinitionAtEveryWidth) {
  // With r = 3 and 11 rows, windows are clipped at the top and at the bottom, and only rows 4 to 6
  // see their full height. At w = 3 a single column has terms.
  const int h = 11, r = 3, flat = 3;
  for (int w = 3; w <= 100; ++w) {
    ScopedRowImage grey = RandomImage(w, h, 40u + w), work = RandomImage(w, h, 40u + w);
    ScopedRowImage mask(w, h);
    BuildFlowField(w, h, work, mask, {r, r, flat, 0});
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        int disorder;
        const LocalOrientation o = SlowEstimate(w, h, grey, x, y, r, false, flat, &disorder);
        // The whole byte is compared, so bit 7 must stay clear in a mask that started without
        // background flags.
        ASSERT_EQ(mask.get()[y][x], o.orientation) << w << " " << x << "," << y;
        ASSERT_EQ(work.get()[y][x], disorder) << w << " " << x << "," << y;
      }
    }
  }
}

TEST(FlowField, SinglePassEqualsTwoPasses) {
  const int w = 60, h = 45;
  ScopedRowImage work1 = RandomImage(w, h, 2), work2 = RandomImage(w, h, 2);
  ScopedRowImage mask1(w, h), mask2(w, h);
  EstimateFlowField(w, h, work1, mask1, 12, 19);
  // The orientation pass has to come first, because the disorder pass overwrites the grey levels
  // in work2 that both need.
  EstimatePixelOrientation(w, h, work2, mask2, 12, false);
  EstimatePixelDisorder(w, h, work2, 12, 19);
  EXPECT_TRUE(Same(w, h, mask1, mask2));
  EXPECT_TRUE(Same(w, h, work1, work2));
}

TEST(FlowField, UniformStripesAndBorders) {
  const int w = 64, h = 48;
  ScopedRowImage uniform(w, h), mask(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) uniform.get()[y][x] = 200;
  EstimateFlowField(w, h, uniform, mask, 12, 19);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      ASSERT_EQ(mask.get()[y][x], 127) << "uniform: no orientation";
      ASSERT_EQ(uniform.get()[y][x], 255) << "uniform: flat";
    }

  // Vertical stripes: orientation 60 everywhere it can be told, disorder 0
  // where the window is not flat; the clipped corner windows turn flat.
  static const int kWave[8] = {0, 64, 128, 192, 255, 192, 128, 64};
  ScopedRowImage stripes(w, h), mask2(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) stripes.get()[y][x] = static_cast<uint8_t>(kWave[x & 7]);
  EstimateFlowField(w, h, stripes, mask2, 12, 19);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Orientation is 60 even in the corners whose disorder is 255, since flatness affects only
      // the disorder.
      ASSERT_EQ(mask2.get()[y][x], 60) << x << "," << y;
      ASSERT_TRUE(stripes.get()[y][x] == 0 || stripes.get()[y][x] == 255);
    }
  // The window of this pixel covers columns 20 to 44 and rows 12 to 36, so nothing of it is
  // clipped.
  EXPECT_EQ(stripes.get()[24][32], 0);
  EXPECT_EQ(stripes.get()[0][0], 255) << "a corner window holds 13 x 13 of 25 x 25 pixels";

  // Radius 0: the border pixels have no terms of their own.
  ScopedRowImage one = RandomImage(w, h, 8), mask3(w, h);
  EstimateFlowField(w, h, one, mask3, 0, 0);
  for (int x = 0; x < w; ++x) {
    EXPECT_EQ(mask3.get()[0][x], 127);
    EXPECT_EQ(one.get()[h - 1][x], 255);
  }
}

}  // namespace
}  // namespace vamor
