/*
 * Checks orientation estimation and the smoothing steps built on it against slow versions that
 * follow the definitions. SmoothAlongLocalFlow estimates an orientation per window and filters
 * each pixel along it. GradeFlowCoherence and RepeatFlowSmoothing split such work in two: the
 * first writes orientations into the low seven bits of the mask and a level into the low three
 * bits of the work raster, and the second filters each pixel as many times as its level says,
 * counting the levels down to zero. They share those two rasters, so grading has to come first.
 * The remaining bits of both must survive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "condition/condition.h"
#include "condition_fixtures.h"
#include "flow/flow.h"

namespace {

using vamor::ApplyLineFilter;
using vamor::CoherenceLevel;
using vamor::DirectionalSums;
using vamor::EstimateWindowOrientation;
using vamor::GradeFlowCoherence;
using vamor::RepeatFlowSmoothing;
using vamor::SmoothAlongLocalFlow;
using vamor_test::RandomRaster;
using vamor_test::Raster;
using vamor_test::RidgePattern;

// Window sums by their definition: the terms of every interior pixel of the
// clipped square around (x, y).
DirectionalSums SlowWindowSums(const Raster& img, int x, int y, int r) {
  // A window without an interior pixel leaves four zeros, and those stand for no orientation, code
  // 127.
  DirectionalSums s{0, 0, 0, 0};
  for (int yy = std::max(1, y - r); yy <= std::min(img.height() - 2, y + r); ++yy)
    for (int xx = std::max(1, x - r); xx <= std::min(img.width() - 2, x + r); ++xx) {
      const DirectionalSums t = vamor::PixelDirectionalSums(img, xx, yy, false);
      s.h += t.h, s.f += t.f, s.v += t.v, s.r += t.r;
    }
  return s;
}

Raster SlowLocalFlowPass(const Raster& input, int r) {
  const int w = input.width(), h = input.height();
  // Reads only input and writes a new raster, so no pixel sees a neighbour that this pass has
  // already filtered.
  return Raster(w, h, [&](int x, int y) {
    const int o = EstimateWindowOrientation(SlowWindowSums(input, x, y, r)).orientation;
    return ApplyLineFilter(input, w, h, x, y, o);
  });
}

// The direction with the least variation wins: a zero in v gives 60 for vertical stripes, a zero
// in h gives 0 for horizontal ones. The diagonal sums are scaled down before the comparison, so
// four equal raw sums are not a tie of all four.
TEST(EstimateWindowOrientation, DiagonalScalingCases) {
  struct Case {
    int64_t h, f, v, r;
    int want;
    const char* why;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 127, "uniform window: no orientation"},
      {5, 5, 5, 5, 60, "equal raw sums become (5, 3, 5, 3)"},
      {1000, 1000, 0, 1000, 60, "vertical stripes"},
      {0, 1000, 1000, 1000, 0, "horizontal stripes"},
      {1000, 1000, 1000, 0, 76, "least variation on the rising diagonal"},
      {1000, 0, 1000, 1000, 44, "sector 45 wins its tie with sector 15"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(EstimateWindowOrientation({c.h, c.f, c.v, c.r}).orientation, c.want) << c.why;
}

TEST(SmoothAlongLocalFlow, OnePassMatchesDirectDefinition) {
  // Radii below, near and beyond the line filter's reach of 6 rows.
  const std::pair<int, int> sizes[] = {{1, 1}, {4, 3}, {9, 30}, {37, 29}};
  unsigned seed = 5;
  for (auto [w, h] : sizes) {
    for (int r : {0, 2, 5, 12}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " radius " << r);
      // The seed starts at 5 and each size uses four of them, so radii 0 and 5 always get random
      // pixels and radii 2 and 12 the ridge pattern.
      const Raster input = (seed % 2) ? RandomRaster(w, h, seed) : RidgePattern(w, h);
      ++seed;
      Raster image(input);
      // The library filters in place, yet the result must be as if every pixel had read the
      // unfiltered input.
      SmoothAlongLocalFlow(w, h, image, r, 1);
      EXPECT_TRUE(image == SlowLocalFlowPass(input, r));
    }
  }
}

TEST(SmoothAlongLocalFlow, PassesRepeatOnTheLastResult) {
  const Raster input = RidgePattern(41, 35);
  Raster image(input);
  SmoothAlongLocalFlow(41, 35, image, 12, 2);
  // The nested call estimates the orientations of the second pass anew, from the output of the
  // first.
  EXPECT_TRUE(image == SlowLocalFlowPass(SlowLocalFlowPass(input, 12), 12));

  Raster untouched(input);
  SmoothAlongLocalFlow(41, 35, untouched, 12, 0);
  EXPECT_TRUE(untouched == input);
}

TEST(SmoothAlongLocalFlow, UniformAndStripedImagesStay) {
  const Raster uniform(30, 25, [](int, int) { return 140; });
  // Each row holds a single value, so smoothing along the rows changes nothing, while any filter
  // running across them would blend 0 with 255.
  const Raster rows(30, 25, [](int, int y) { return y % 2 ? 255 : 0; });
  for (const Raster* input : {&uniform, &rows}) {
    Raster image(*input);
    SmoothAlongLocalFlow(30, 25, image, 12, 2);
    EXPECT_TRUE(image == *input);
  }
}

TEST(CoherenceLevel, LevelsByRatio) {
  struct Case {
    int g, base, want;
  };
  // The expected levels follow 4 * (G - 20) / 10, rounded to nearest, with G capped at 30 and the
  // base added. G = 22 gives 0.8 and so level 1, G = 26 gives 2.4 and so level 2; with base 2, G =
  // 255 counts as 30 and gives 2 + 4 = 6.
  const Case cases[] = {{0, 0, 0},  {20, 0, 0},  {21, 0, 0}, {22, 0, 1}, {23, 0, 1},
                        {24, 0, 2}, {26, 0, 2},  {27, 0, 3}, {28, 0, 3}, {29, 0, 4},
                        {30, 0, 4}, {255, 0, 4}, {21, 2, 2}, {22, 2, 3}, {255, 2, 6}};
  for (const Case& c : cases)
    EXPECT_EQ(CoherenceLevel(c.g, {12, 30, 20, c.base, 4}), c.want)
        << "G " << c.g << " base " << c.base;
  // Out-of-range settings end with a level that still fits three bits.
  EXPECT_EQ(CoherenceLevel(255, {12, 20, 20, 0, 4}), 7);
  // Base 6 plus span 4 would be 10, which needs a fourth bit and would spill into the part of the
  // work byte that has to be kept.
  EXPECT_EQ(CoherenceLevel(255, {12, 30, 20, 6, 4}), 7);
}

// Parallel arrays: point k is (x[k], y[k]). The library receives pointers into them, so they must
// outlive the call.
struct Singular {
  std::vector<int> x, y;
};

// *levels: how many distinct levels the foreground pixels away from the
// singular points received.
void CheckGrade(const Raster& image, const Raster& maskIn, const Raster& workIn, const Singular& sp,
                const vamor::CoherenceGrading& grading, int* levels = nullptr) {
  int unused = 0;
  if (levels == nullptr) levels = &unused;
  const int w = image.width(), h = image.height(), r = grading.radius;
  // Both copies are rewritten by the call; the originals supply the bits that must be preserved.
  Raster mask(maskIn), work(workIn);
  const Raster imageBefore(image);
  GradeFlowCoherence(w, h, image, mask, work,
                     {static_cast<int>(sp.x.size()), sp.x.data(), sp.y.data()}, grading);
  EXPECT_TRUE(image == imageBefore);
  bool seen[8] = {};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const auto est = EstimateWindowOrientation(SlowWindowSums(image, x, y, r));
      // Every pixel gets a new orientation, background included; of the old mask byte only bit 7
      // stays.
      ASSERT_EQ(mask.at(x, y), (maskIn.at(x, y) & 128) | est.orientation) << x << " " << y;
      int level = 0;
      bool near = false;
      // Level 0 is forced closer than 16 pixels to a singular point: the squared distance has to
      // be below 256, so exactly 16 pixels away is already clear.
      for (size_t k = 0; k < sp.x.size(); ++k)
        near |= (sp.x[k] - x) * (sp.x[k] - x) + (sp.y[k] - y) * (sp.y[k] - y) < 256;
      if (!(maskIn.at(x, y) & 128) && !near) {
        level = CoherenceLevel(est.disorder, grading);
        seen[level] = true;
      }
      // 248 keeps the upper five bits of the work byte; the level replaces the lower three
      // whatever they held before.
      ASSERT_EQ(work.at(x, y), (workIn.at(x, y) & 248) | level) << x << " " << y;
    }
  *levels = static_cast<int>(std::count(seen, seen + 8, true));
}

TEST(GradeFlowCoherence, MatchesDirectDefinition) {
  std::mt19937 rng(3);
  const Raster image = RidgePattern(45, 38);
  // Random old orientations make sure that stale codes do not pass for new ones.
  const Raster mask(45, 38, [&](int x, int) { return (x < 6 ? 128 : 0) | (rng() % 128); });
  const Raster work = RandomRaster(45, 38, 9);
  // The points are (30, 20) and (200, -5). The second lies far outside the image and must neither
  // clear a pixel nor disturb the call.
  CheckGrade(image, mask, work, {{30, 200}, {20, -5}}, {12, 30, 20, 0, 4});
  CheckGrade(image, mask, work, {}, {3, 30, 20, 0, 4});
}

TEST(GradeFlowCoherence, LevelsOfEveryGradingShape) {
  // Gradings whose levels step close together, far apart, near the top of
  // the ratio range, not at all, and one whose levels fall as the ratio grows.
  struct Case {
    const char* what;
    vamor::CoherenceGrading grading;
    int levelsAtLeast;
  };
  const Case cases[] = {
      {"defaults", {5, 30, 20, 0, 4}, 3},
      {"levels from base 2", {5, 30, 20, 2, 4}, 3},
      {"steps spread over the whole range", {5, 250, 5, 0, 7}, 3},
      {"steps one ratio too far apart for sixteen", {5, 40, 20, 0, 4}, 3},
      {"steps near the top of the range", {5, 255, 248, 0, 7}, 1},
      {"a single level", {5, 30, 20, 3, 0}, 1},
      {"levels that fall as the ratio grows", {5, 21, 20, 0, -3}, 2},
  };
  std::mt19937 rng(8);
  // Ridges under noise that grows from left to right: ratios from clearly
  // oriented to not oriented at all.
  const Raster ridges = RidgePattern(77, 40);
  const Raster image(77, 40, [&](int x, int y) {
    // Noise from -128 to 127 is scaled by x / 76: none in the first column, about half at x = 38,
    // all of it in the last.
    const int noise = static_cast<int>(rng() % 256) - 128;
    return std::clamp(ridges.at(x, y) + noise * x / 76, 0, 255);
  });
  const Raster mask(77, 40, [&](int x, int y) { return (x + y < 8 ? 128 : 0) | (rng() % 128); });
  const Raster work = RandomRaster(77, 40, 12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int levels = 0;
    CheckGrade(image, mask, work, {{50}, {20}}, c.grading, &levels);
    // Guards the test itself: an image whose ratios all fell on one side of the steps would match
    // without exercising them.
    EXPECT_GE(levels, c.levelsAtLeast);
  }
}

TEST(GradeFlowCoherence, UniformForegroundAndSingularClearance) {
  const Raster image(40, 40, [](int, int) { return 90; });
  const Raster mask(40, 40, [](int x, int y) { return x == 0 && y == 0 ? 128 | 17 : 55; });
  Raster gradedMask(mask);
  Raster work(40, 40, [](int x, int y) { return x == 0 && y == 0 ? 135 : 255; });
  const Singular sp{{20}, {10}};
  GradeFlowCoherence(40, 40, image, gradedMask, work, {1, sp.x.data(), sp.y.data()},
                     {12, 30, 20, 0, 4});
  // The background corner: new orientation, bit 7 kept, level bits cleared.
  EXPECT_EQ(gradedMask.at(0, 0), 128 | 127);
  EXPECT_EQ(work.at(0, 0), 128);
  // All pixels are equal, so every window yields four zero sums and the old code 55 gives way to
  // 127.
  EXPECT_EQ(gradedMask.at(2, 30), 127);
  EXPECT_EQ(work.at(2, 30), 248 | 4);   // G = 255 is capped to 30: level 4
  EXPECT_EQ(work.at(36, 10), 248 | 4);  // squared distance 256
  EXPECT_EQ(work.at(35, 15), 248);      // squared distance 250
  EXPECT_EQ(work.at(20, 10), 248);      // on the singular point

  Raster smoothed(image);
  // Consumes the mask and levels just written. Filtering a uniform image must not alter it, but
  // the levels still have to run down.
  RepeatFlowSmoothing(40, 40, smoothed, gradedMask, work);
  EXPECT_TRUE(smoothed == image);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(work.at(x, y) & 7, 0);
}

// RepeatFlowSmoothing by its definition: every pass reads an untouched copy
// of the previous result and counts each filtered pixel's level down by one.
Raster SlowRepeatFlowSmoothing(const Raster& input, const Raster& mask, const Raster& work) {
  const int w = input.width(), h = input.height();
  Raster result(input);
  Raster levels(work);
  // Runs until a pass finds no level left. Three bits hold at most 7, so there are no more than
  // seven filtering passes and a last one that only looks.
  for (bool any = true; any;) {
    any = false;
    // Without this copy a pixel would read neighbours already filtered in the same pass, and the
    // result would depend on the scan order.
    const Raster pass(result);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int l = levels.at(x, y) & 7;
        if (l == 0) continue;
        any = true;
        result.get()[y][x] = ApplyLineFilter(pass, w, h, x, y, mask.at(x, y) & 127);
        // With levels 3 and 1 side by side, both pixels are filtered in the first pass; in the
        // next two only the first changes, reading the final value of the second.
        levels.get()[y][x] = static_cast<uint8_t>((levels.at(x, y) & 248) | (l - 1));
      }
  }
  return result;
}

void CheckRepeat(const Raster& input, const Raster& mask, const Raster& workIn) {
  const int w = input.width(), h = input.height();
  Raster image(input);
  Raster work(workIn);
  RepeatFlowSmoothing(w, h, image, mask, work);
  EXPECT_TRUE(image == SlowRepeatFlowSmoothing(input, mask, workIn));
  // Afterwards all levels are zero and the upper five bits are unchanged.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(work.at(x, y), workIn.at(x, y) & 248) << x << " " << y;
}

TEST(RepeatFlowSmoothing, FiltersEachPixelAsOftenAsItsLevel) {
  const int w = 33, h = 27;
  std::mt19937 rng(17);
  const Raster input = RidgePattern(w, h);
  const Raster mask(w, h, [&](int, int) { return rng() % 9 == 0 ? 127 : rng() % 120; });
  // Random upper five bits with a level from 0 to 4 below them.
  const Raster workIn(w, h, [&](int, int) { return (rng() % 32) * 8 + rng() % 5; });
  CheckRepeat(input, mask, workIn);

  // All levels zero: nothing changes.
  Raster still(input);
  Raster work(w, h, [&](int, int) { return (rng() % 32) * 8; });
  RepeatFlowSmoothing(w, h, still, mask, work);
  EXPECT_TRUE(still == input);
}

TEST(RepeatFlowSmoothing, SparseLevelsNearEdgesAndFarApart) {
  // Levels in small patches, the rest of the image at level 0: the pixels
  // around each patch, the image edges beside it and the rows and columns
  // between two patches feed the filter exactly as in a dense image.
  struct Patch {
    int x, y, size, level;
  };
  struct Case {
    const char* what;
    std::vector<Patch> patches;
  };
  // The image is 70x60. The corner patch at (66, 56) ends exactly on the last pixel, and the patch
  // of size 20 at (35, 58) is cut to its first two rows by the lower edge.
  const Case cases[] = {
      {"one patch inside", {{30, 25, 4, 3}}},
      {"a single pixel of level 7", {{41, 9, 1, 7}}},
      {"top left corner", {{0, 0, 3, 2}}},
      {"bottom right corner", {{66, 56, 4, 4}}},
      {"left and bottom edges", {{0, 30, 2, 1}, {35, 58, 20, 2}}},
      {"two patches far apart", {{8, 7, 3, 4}, {55, 50, 5, 1}}},
      {"a patch wider than a vector group", {{12, 40, 37, 2}}},
  };
  const int w = 70, h = 60;
  std::mt19937 rng(23);
  const Raster input = RidgePattern(w, h);
  // Some pixels with a level carry the background bit: only the orientation
  // bits choose their kernel.
  const Raster mask(w, h, [&](int, int) {
    const int orientation = rng() % 7 == 0 ? 127 : rng() % 120;
    return (rng() % 5 == 0 ? 128 : 0) | orientation;
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Raster work(w, h, [&](int x, int y) {
      int level = 0;
      for (const Patch& p : c.patches)
        if (x >= p.x && x < p.x + p.size && y >= p.y && y < p.y + p.size) level = p.level;
      return (rng() % 32) * 8 + level;
    });
    CheckRepeat(input, mask, work);
  }
}

}  // namespace
