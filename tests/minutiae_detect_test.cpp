// Minutia detection and directions on drawn skeletons.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/simd.h"
#include "minutiae/minutiae.h"
#include "simd_test_level.h"
#include "skeleton_drawing.h"

namespace {

using namespace vamor;
using vamor_test::Canvas;
using vamor_test::ForegroundMask;

std::unique_ptr<FeatureSet> Detect(const Canvas& skeleton, const Canvas& mask) {
  auto fs = std::make_unique<FeatureSet>();
  fs->minutiaCount = -7;  // detection starts the list afresh
  DetectMinutiae(skeleton.width(), skeleton.height(), skeleton.image(), mask.image(), fs.get());
  return fs;
}

TEST(EndingDirection, PointsIntoItsRidgeAndNeedsTwentyOnePixels) {
  Canvas c(80, 80);
  c.Stroke(10, 50, 59, 50);
  EXPECT_EQ(EndingDirection(80, 80, c.image(), 10, 50), 0);
  EXPECT_EQ(EndingDirection(80, 80, c.image(), 59, 50), 120);

  struct Case {
    int pixels, expected;
  } cases[] = {{20, -20}, {21, 0}};
  for (const Case& k : cases) {
    Canvas r(80, 80);
    r.Stroke(10, 20, 10 + k.pixels - 1, 20);
    EXPECT_EQ(EndingDirection(80, 80, r.image(), 10, 20), k.expected) << k.pixels;
    EXPECT_EQ(EndingDirection(80, 80, r.image(), 10 + k.pixels - 1, 20), k.expected < 0 ? -20 : 120)
        << k.pixels;
  }
}

TEST(BifurcationDirection, BisectsTheClosestPairOfBranches) {
  struct Case {
    const char* what;
    int spur;  // 0: Y junction
    int expected;
  } cases[] = {
      {"Y: up, down-right, down-left", 0, 60},
      {"T with a 15-pixel spur: tie goes to the first pair", 15, 90},
      {"T with an 8-pixel spur", 8, -666},
  };
  for (const Case& k : cases) {
    Canvas c(80, 80);
    if (k.spur == 0) {
      c.Stroke(40, 40, 40, 10);
      c.Stroke(40, 40, 70, 70);
      c.Stroke(40, 40, 10, 70);
    } else {
      c.Stroke(5, 40, 75, 40);
      c.Stroke(40, 41, 40, 40 + k.spur);
    }
    const auto before = c.Bytes();
    EXPECT_EQ(BifurcationDirection(80, 80, c.image(), 40, 40), k.expected) << k.what;
    EXPECT_EQ(c.Bytes(), before) << k.what << ": the skeleton is restored";
  }
}

TEST(BifurcationDirection, BisectorWrapsAcrossZero) {
  // Branches left (120), up-right (210) and down-right (30); the closest
  // pair (30, 210) is 180 apart by value, so its bisector crosses 0.
  Canvas c(80, 80);
  c.Stroke(40, 40, 10, 40);
  c.Stroke(41, 39, 70, 10);
  c.Stroke(41, 41, 70, 70);
  EXPECT_EQ(BifurcationDirection(80, 80, c.image(), 40, 40), 0);
}

TEST(BifurcationDirection, BranchesBunchedTogetherAreNotMeasurable) {
  // Branches leave N, E and S and then all run to the right: directions
  // 227, 0 and 13, the largest difference 26 (below 60).
  Canvas c(80, 80);
  c.Stroke(40, 39, 40, 37);
  c.Stroke(41, 36, 43, 34);
  c.Stroke(44, 34, 75, 34);
  c.Stroke(41, 40, 75, 40);
  c.Stroke(40, 41, 40, 43);
  c.Stroke(41, 44, 43, 46);
  c.Stroke(44, 46, 75, 46);
  c.Set(40, 40);
  ASSERT_EQ(CrossingNumber(c.image(), 40, 40), 3);
  EXPECT_EQ(BifurcationDirection(80, 80, c.image(), 40, 40), -20);
}

TEST(OrientationSpread, MeasuresDisagreementWithTheCentre) {
  Canvas uniform = ForegroundMask(40, 40, 30);
  EXPECT_EQ(OrientationSpread(40, 40, uniform.image(), 20, 20, 10), 0);
  Canvas perpendicular = ForegroundMask(40, 40, 90);
  perpendicular.Set(20, 20, 30);
  // 440 of 441 pixels at 60: 440 * 60 * 255 / (441 * 60).
  EXPECT_EQ(OrientationSpread(40, 40, perpendicular.image(), 20, 20, 10), 254);
  perpendicular.Set(20, 20, 127);
  EXPECT_EQ(OrientationSpread(40, 40, perpendicular.image(), 20, 20, 10), 0)
      << "no orientation at the centre";
  // Clipped at the corner: rows 0..12, columns 0..10; background flags are
  // ignored, 127 pixels left out, differences folded (100 against 10 is 30).
  Canvas corner = ForegroundMask(40, 40, 128 | 10);
  for (int x = 0; x <= 10; ++x) corner.Set(x, 0, 100);
  for (int x = 0; x <= 10; ++x) corner.Set(x, 1, 127);
  corner.Set(0, 2, 10);
  // 11 pixels of 30, 121 of 0: 330 * 255 / (132 * 60) = 10.
  EXPECT_EQ(OrientationSpread(40, 40, corner.image(), 0, 2, 10), 10);
}

TEST(OrientationSpread, EveryLevelGivesThePlainSpread) {
  // Random orientations 0..127 (127: none), half of them flagged background,
  // radii from windows narrower than a vector group to wider than two (and
  // one of many groups), centres inside and at every border.
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    if (SetSimdLevelForTesting(level) == level) levels.push_back(level);
  }
  if (levels.empty()) GTEST_SKIP() << "this build or processor runs the plain forms alone";
  const int w = 120, h = 100;
  Canvas mask(w, h);
  uint32_t seed = 7;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int o = (seed >> 16) % 9 == 0 ? 127 : static_cast<int>((seed >> 8) % 120);
      mask.Set(x, y, static_cast<uint8_t>(o | ((seed >> 24) % 2 != 0 ? 128 : 0)));
    }
  }
  int measured = 0;
  for (int radius : {5, 6, 7, 8, 9, 10, 11, 12, 15, 20, 45}) {
    for (int y = 0; y < h; y += 3) {
      for (int x = 0; x < w; x += 4) {
        SetSimdLevelForTesting(SimdLevel::Plain);
        const int expected = OrientationSpread(w, h, mask.image(), x, y, radius);
        measured += expected > 0;
        for (SimdLevel level : levels) {
          SetSimdLevelForTesting(level);
          EXPECT_EQ(OrientationSpread(w, h, mask.image(), x, y, radius), expected)
              << "centre " << x << "," << y << " radius " << radius;
        }
      }
    }
  }
  SetSimdLevelForTesting(TestSimdLevel());
  EXPECT_GT(measured, 5000);
}

TEST(DetectMinutiae, RecordsEndingsAndBifurcationsInScanOrder) {
  Canvas c(100, 100);
  c.Stroke(10, 50, 59, 50);  // two endings
  c.Stroke(80, 60, 80, 30);  // T: horizontal ridge below with the spur up
  c.Stroke(60, 61, 95, 61);
  c.Stroke(20, 80, 24, 80);  // a short ridge: both endings unmeasurable
  Canvas mask = ForegroundMask(100, 100, 5);
  const auto before = c.Bytes();
  auto fs = Detect(c, mask);
  EXPECT_EQ(c.Bytes(), before) << "detection leaves the skeleton as it was";
  // The bifurcation's branches: up 180, right 0 (15 pixels), left 120; the
  // closest pair (0, 180) wins the tie and bisects across 0 to 210. The
  // ending at (95, 61) reaches the fork after 15 pixels: -20.
  struct Expect {
    int x, y, dir, type;
  } expected[] = {
      {80, 30, 60, 0},  {10, 50, 0, 0},   {59, 50, 120, 0}, {60, 61, 0, 0},
      {80, 61, 210, 1}, {95, 61, -20, 0}, {20, 80, -20, 0}, {24, 80, -20, 0},
  };
  ASSERT_EQ(fs->minutiaCount, 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(fs->minutiaX[i], expected[i].x) << i;
    EXPECT_EQ(fs->minutiaY[i], expected[i].y) << i;
    EXPECT_EQ(fs->minutiaDir[i], expected[i].dir) << i;
    EXPECT_EQ(fs->minutiaType[i], expected[i].type) << i;
    EXPECT_EQ(fs->minutiaSpread[i], 0) << i;
  }
}

TEST(DetectMinutiae, SkipsBackgroundAndTheTwoOuterRowsAndColumns) {
  Canvas c(60, 60);
  c.Stroke(1, 20, 30, 20);   // ending at column 1
  c.Stroke(58, 30, 30, 30);  // ending at column 58 = width - 2
  c.Stroke(20, 1, 20, 15);   // ending at row 1
  c.Stroke(40, 58, 40, 45);  // ending at row 58
  Canvas mask = ForegroundMask(60, 60);
  auto fs = Detect(c, mask);
  // Only the inner ends remain.
  ASSERT_EQ(fs->minutiaCount, 4);
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(fs->minutiaX[i], 2);
    EXPECT_LE(fs->minutiaX[i], 57);
    EXPECT_GE(fs->minutiaY[i], 2);
    EXPECT_LE(fs->minutiaY[i], 57);
  }
  Canvas background = ForegroundMask(60, 60, 128);
  EXPECT_EQ(Detect(c, background)->minutiaCount, 0);
}

TEST(DetectMinutiae, StopsRecordingAtTheListCapacity) {
  // 30 by 25 short ridges of three pixels: 1500 endings.
  Canvas c(124, 104);
  for (int r = 0; r < 25; ++r) {
    for (int k = 0; k < 30; ++k) c.Stroke(3 + 4 * k, 3 + 4 * r, 3 + 4 * k + 2, 3 + 4 * r);
  }
  Canvas mask = ForegroundMask(124, 104);
  auto fs = Detect(c, mask);
  EXPECT_EQ(fs->minutiaCount, kMaxMinutiae);
  EXPECT_EQ(fs->minutiaY[kMaxMinutiae - 1], 3 + 4 * 17) << "1024 = 17 rows of 60, then 44";
}

}  // namespace
