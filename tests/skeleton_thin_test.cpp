// Thinning on drawn shapes, and against a direct definition (whole-raster
// copies per sub-pass) on random blobs.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/simd.h"
#include "minutiae/minutiae.h"
#include "simd_test_level.h"
#include "skeleton_drawing.h"

namespace {

using vamor::ThinSkeleton;
using vamor_test::Canvas;

Canvas Bar() {
  Canvas c(30, 12);
  for (int y = 3; y <= 7; ++y) c.Stroke(4, y, 25, y);
  return c;
}

Canvas Disc() {
  Canvas c(30, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      if ((x - 15) * (x - 15) + (y - 10) * (y - 10) <= 36) c.Set(x, y);
    }
  }
  return c;
}

std::vector<uint8_t> ThinnedBytes(Canvas c, int iterations) {
  ThinSkeleton(c.width(), c.height(), c.image(), iterations);
  return c.Bytes();
}

TEST(ThinSkeleton, OnePixelLinesAndIsolatedPixelsStay) {
  struct Case {
    const char* what;
    int x1, y1, x2, y2;
  } cases[] = {
      {"isolated pixel", 10, 10, 10, 10}, {"horizontal line", 3, 10, 16, 10},
      {"vertical line", 10, 2, 10, 17},   {"diagonal line", 3, 3, 16, 16},
      {"anti-diagonal", 3, 16, 16, 3},
  };
  for (const Case& k : cases) {
    Canvas c(20, 20);
    c.Stroke(k.x1, k.y1, k.x2, k.y2);
    const auto before = c.Bytes();
    ThinSkeleton(20, 20, c.image(), 12);
    EXPECT_EQ(c.Bytes(), before) << k.what;
  }
}

TEST(ThinSkeleton, StaircaseCornerIsRemoved) {
  // A 4-connected staircase is not a one-pixel line: the corner (3, 3) has
  // ridge neighbours W, S and SE (sub-pass code 88) and goes.
  Canvas c = Canvas::FromAscii({
      "..........",
      "..........",
      "..........",
      "..##......",
      "...##.....",
      "....##....",
      ".....##...",
      "..........",
  });
  ThinSkeleton(10, 8, c.image(), 12);
  EXPECT_FALSE(c.Ridge(3, 3)) << c.Picture();
  EXPECT_TRUE(c.Ridge(2, 3)) << c.Picture();
  EXPECT_TRUE(c.Ridge(6, 6)) << c.Picture();
}

TEST(ThinSkeleton, BarThinsToCentreRowInTwoIterations) {
  Canvas c = Bar();
  ThinSkeleton(30, 12, c.image(), 12);
  Canvas expected(30, 12);
  expected.Stroke(7, 5, 24, 5);
  EXPECT_EQ(c.Bytes(), expected.Bytes()) << c.Picture();
  // The third iteration removes nothing: two iterations already give the
  // final result, one does not.
  EXPECT_EQ(ThinnedBytes(Bar(), 2), c.Bytes());
  EXPECT_NE(ThinnedBytes(Bar(), 1), c.Bytes());
}

TEST(ThinSkeleton, DiscThinsToItsCentre) {
  Canvas c = Disc();
  ThinSkeleton(30, 20, c.image(), 12);
  EXPECT_EQ(c.RidgeCount(), 1) << c.Picture();
  EXPECT_TRUE(c.Ridge(15, 10));
  EXPECT_EQ(ThinnedBytes(Disc(), 4), c.Bytes());
  EXPECT_NE(ThinnedBytes(Disc(), 3), c.Bytes());
}

TEST(ThinSkeleton, ZeroIterationsAndTinyRastersChangeNothing) {
  Canvas c = Bar();
  ThinSkeleton(30, 12, c.image(), 0);
  EXPECT_EQ(c.Bytes(), Bar().Bytes());
  for (int w = 1; w <= 3; ++w) {
    for (int h = 1; h <= 3; ++h) {
      if (w == 3 && h == 3) continue;
      Canvas t(w, h, 0);
      ThinSkeleton(w, h, t.image(), 12);
      EXPECT_EQ(t.RidgeCount(), w * h) << w << "x" << h;
    }
  }
}

TEST(ThinSkeleton, OutermostRowsAndColumnsAreNeverWritten) {
  // All ridge: every inner pixel is a removable candidate next to the border.
  Canvas c(16, 12, 0);
  ThinSkeleton(16, 12, c.image(), 12);
  for (int x = 0; x < 16; ++x) {
    EXPECT_TRUE(c.Ridge(x, 0));
    EXPECT_TRUE(c.Ridge(x, 11));
  }
  for (int y = 0; y < 12; ++y) {
    EXPECT_TRUE(c.Ridge(0, y));
    EXPECT_TRUE(c.Ridge(15, y));
  }
}

// Direct definition: each sub-pass decides on a full copy of the raster.
// With useFlags false every row is visited in every sub-pass.
void ReferenceThin(int w, int h, std::vector<uint8_t>& img, int maxIterations, bool useFlags) {
  std::vector<uint8_t> flagA(h, 0), flagB(h, 0);
  auto at = [&](const std::vector<uint8_t>& v, int x, int y) { return v[y * w + x] == 0; };
  for (int it = 0; it < maxIterations; ++it) {
    int removed = 0;
    for (int pass = 0; pass < 2; ++pass) {
      const std::vector<uint8_t> start = img;
      std::vector<uint8_t>& flags = pass == 0 ? flagA : flagB;
      for (int y = 1; y <= h - 2; ++y) {
        if (useFlags && flags[y]) continue;
        flags[y] = 1;
        for (int x = 1; x <= w - 2; ++x) {
          if (!at(start, x, y)) continue;
          int n = at(start, x, y - 1), ne = at(start, x + 1, y - 1), e = at(start, x + 1, y),
              se = at(start, x + 1, y + 1), s = at(start, x, y + 1), sw = at(start, x - 1, y + 1),
              wv = at(start, x - 1, y), nw = at(start, x - 1, y - 1);
          int code = pass == 0
                         ? (nw << 7 | wv << 6 | sw << 5 | s << 4 | se << 3 | e << 2 | ne << 1 | n)
                         : (se << 7 | e << 6 | ne << 5 | n << 4 | nw << 3 | wv << 2 | sw << 1 | s);
          if (vamor::ThinDeleteTable[code]) {
            img[y * w + x] = 255;
            flags[y] = 0;
            ++removed;
          }
        }
      }
    }
    if (removed == 0) break;
  }
}

// At every level the machine offers; the widths end the rows' groups of 16,
// 32 and 64 pixels at every remainder.
class ThinSkeletonLevels : public ::testing::Test {
 protected:
  void TearDown() override { vamor::SetSimdLevelForTesting(vamor::TestSimdLevel()); }
};

TEST_F(ThinSkeletonLevels, MatchesDirectDefinitionOnRandomBlobs) {
  using vamor::SimdLevel;
  std::mt19937 rng(12345);
  int differFromRescan = 0;
  for (int trial = 0; trial < 300; ++trial) {
    const int w = 8 + static_cast<int>(rng() % (trial % 2 ? 40 : 140));
    const int h = 8 + static_cast<int>(rng() % 40);
    Canvas c(w, h);
    // Thick random strokes and blobs.
    for (int blob = 0; blob < 6; ++blob) {
      const int cx = static_cast<int>(rng() % w), cy = static_cast<int>(rng() % h);
      const int r = 1 + static_cast<int>(rng() % 5);
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) c.Set(x, y);
        }
      }
    }
    for (int noise = 0; noise < w * h / 10; ++noise) {
      c.Set(static_cast<int>(rng() % w), static_cast<int>(rng() % h), rng() % 2 ? 0 : 255);
    }
    std::vector<uint8_t> flagged = c.Bytes();
    std::vector<uint8_t> rescan = c.Bytes();
    ReferenceThin(w, h, flagged, 12, true);
    ReferenceThin(w, h, rescan, 12, false);
    for (SimdLevel level :
         {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
      if (vamor::SetSimdLevelForTesting(level) != level) continue;
      Canvas thinned(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) thinned.Set(x, y, c[y][x]);
      ThinSkeleton(w, h, thinned.image(), 12);
      ASSERT_EQ(thinned.Bytes(), flagged)
          << "trial " << trial << " level " << static_cast<int>(level);
    }
    differFromRescan += flagged != rescan;
  }
  // Settled rows are skipped on purpose, which on some shapes leaves pixels
  // a full rescan would remove.
  EXPECT_GT(differFromRescan, 0);
}

}  // namespace
