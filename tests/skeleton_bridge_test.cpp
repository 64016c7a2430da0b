// Gap bridging between facing ridge endings.
#include <gtest/gtest.h>

#include <random>

#include "core/angles.h"
#include "minutiae/minutiae.h"
#include "skeleton_drawing.h"

namespace {

using vamor::BridgeRidgeGaps;
using vamor_test::Canvas;
using vamor_test::ForegroundMask;

// Draws small skeletons, runs BridgeRidgeGaps on them in place and compares every byte with a
// raster of the expected pixels. The drawn cases pin the reach of the search, the facing and
// length conditions on a partner, and the part the mask plays. The last test runs random rasters
// through both the stage and BridgeByWindowScan, a plain statement of the same rule, and the two
// must agree exactly.
TEST(BridgeRidgeGaps, JoinsFacingEndingsUpToFifteenColumns) {
  struct Case {
    int secondStart;
    bool bridged;
  } cases[] = {{30, true}, {39, true}, {40, false}};
  for (const Case& k : cases) {
    Canvas c(70, 40);
    c.Stroke(5, 20, 24, 20);
    c.Stroke(k.secondStart, 20, k.secondStart + 20, 20);
    Canvas mask = ForegroundMask(70, 40);
    Canvas expected(70, 40);
    expected.Stroke(5, 20, k.bridged ? k.secondStart + 20 : 24, 20);
    if (!k.bridged) expected.Stroke(k.secondStart, 20, k.secondStart + 20, 20);
    BridgeRidgeGaps(70, 40, c.image(), mask.image());
    EXPECT_EQ(c.Bytes(), expected.Bytes()) << "second piece at " << k.secondStart << "\n"
                                           << c.Picture();
  }
}

TEST(BridgeRidgeGaps, SideBySideEndingsAreNotJoined) {
  Canvas c(60, 40);
  c.Stroke(5, 18, 30, 18);
  c.Stroke(5, 22, 30, 22);
  // The right endings are only 4 rows apart, well in reach, but each lies at a right angle to the
  // other's ridge: 60 of 240 direction units, where a partner needs at least 110.
  const auto before = c.Bytes();
  Canvas mask = ForegroundMask(60, 40);
  BridgeRidgeGaps(60, 40, c.image(), mask.image());
  EXPECT_EQ(c.Bytes(), before) << c.Picture();
}

TEST(BridgeRidgeGaps, PartnerWhoseRidgeForksWithinThreePixelsIsRejected) {
  Canvas c(70, 40);
  c.Stroke(5, 20, 24, 20);
  // Partner ending at (30, 20) whose ridge forks at (32, 20).
  c.Stroke(30, 20, 50, 20);
  // The stroke touches (32, 20) diagonally, which cuts the trace from (30, 20) short of the 4
  // steps required of a partner and of a starting ending alike.
  c.Stroke(33, 19, 40, 12);
  const auto before = c.Bytes();
  Canvas mask = ForegroundMask(70, 40);
  BridgeRidgeGaps(70, 40, c.image(), mask.image());
  EXPECT_EQ(c.Bytes(), before) << c.Picture();
}

TEST(BridgeRidgeGaps, BackgroundEndingsOnlyServeAsPartners) {
  Canvas mask = ForegroundMask(70, 40);
  // Background over the right piece: its ending (30, 20) starts no search,
  // but the foreground ending (24, 20) still finds it.
  for (int y = 0; y < 40; ++y) {
    for (int x = 27; x < 70; ++x) mask.Set(x, y, 128);
  }
  Canvas c(70, 40);
  c.Stroke(5, 20, 24, 20);
  c.Stroke(30, 20, 50, 20);
  BridgeRidgeGaps(70, 40, c.image(), mask.image());
  Canvas joined(70, 40);
  joined.Stroke(5, 20, 50, 20);
  EXPECT_EQ(c.Bytes(), joined.Bytes()) << c.Picture();

  // All background: nothing is joined.
  Canvas back = ForegroundMask(70, 40, 128);
  Canvas d(70, 40);
  d.Stroke(5, 20, 24, 20);
  d.Stroke(30, 20, 50, 20);
  const auto before = d.Bytes();
  BridgeRidgeGaps(70, 40, d.image(), back.image());
  EXPECT_EQ(d.Bytes(), before);
}

TEST(BridgeRidgeGaps, DiagonalGapIsJoinedAlongTheLineWalk) {
  Canvas c(60, 60);
  c.Stroke(5, 5, 20, 20);
  c.Stroke(26, 26, 45, 45);
  Canvas mask = ForegroundMask(60, 60);
  BridgeRidgeGaps(60, 60, c.image(), mask.image());
  Canvas joined(60, 60);
  joined.Stroke(5, 5, 45, 45);
  EXPECT_EQ(c.Bytes(), joined.Bytes()) << c.Picture();
}

// The bridging rule with its partner tests in the order they are stated and
// the whole square window scanned: the stage takes the facing test first and
// visits only the offsets that can pass it, which must find the same partner.
void BridgeByWindowScan(int width, int height, vamor::RowImage skeleton,
                        const vamor::RowImage mask) {
  using namespace vamor;
  // Bridges are drawn into the raster being scanned and can change what later endings see, so the
  // visiting order is part of the rule.
  for (int y = 1; y <= height - 2; ++y) {
    for (int x = 1; x <= width - 2; ++x) {
      if ((mask[y][x] & 128) != 0 || CrossingNumber(skeleton, x, y) != 1) continue;
      PeelPath first;
      const PeelOutcome trace =
          PeelTrace(width, height, skeleton, x, y, kBridgeTrace, &first, nullptr, 0);
      if (trace.steps >= 4) {
        // Points from the ending back along its own ridge, so a partner straight ahead lies 120
        // units away from d1.
        const int d1 = DirAtan(x, y, trace.x, trace.y);
        bool bridged = false;
        for (int r = std::max(y - 15, 1); r <= std::min(y + 15, height - 2) && !bridged; ++r) {
          // The first partner in row order wins, not the nearest; the bridged flag ends both
          // loops.
          for (int c = std::max(x - 15, 1); c <= std::min(x + 15, width - 2) && !bridged; ++c) {
            if (CrossingNumber(skeleton, c, r) != 1) continue;
            if (SegmentBlocked(x, y, c, r, skeleton) != 0) continue;
            const int d2 = DirAtan(x, y, c, r);
            // Ten units, or 15 degrees, off straight is the limit. For endings (24, 20) and (30,
            // 20), d1 is 120 and d2 is 0: difference 120, accepted.
            if (DirectionDifference(d2, d1) < 110) continue;
            PeelPath path;
            const PeelOutcome own =
                PeelTrace(width, height, skeleton, c, r, kBridgeTrace, &path, nullptr, 0);
            // Restored before the remaining tests, so a refused partner leaves the raster intact
            // for the next candidate.
            RestorePath(skeleton, path, 0);
            if (own.steps < 4) continue;
            const int t = DirAtan(c, r, own.x, own.y);
            // The same test seen from the partner: its ridge must lead away from the start. With
            // d2 = 0 the way back is 120, and t = 0 passes.
            if (DirectionDifference(t, (d2 + 120) % 240) < 110) continue;
            DrawRidgeLine(x, y, c, r, skeleton);
            bridged = true;
          }
        }
      }
      RestorePath(skeleton, first, 0);
    }
  }
}

TEST(BridgeRidgeGaps, FindsThePartnerTheWindowScanFinds) {
  // Random blobs (unthinned: nearly every edge pixel is an ending) and
  // sparse random strokes, with part of the mask background.
  std::mt19937 rng(2024);
  int bridgedRasters = 0;
  for (int trial = 0; trial < 120; ++trial) {
    const int w = 20 + static_cast<int>(rng() % 60);
    const int h = 20 + static_cast<int>(rng() % 60);
    Canvas c(w, h);
    Canvas mask = ForegroundMask(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (rng() % (trial % 2 == 0 ? 3 : 40) == 0) c.Set(x, y);
        if (rng() % 10 == 0) mask.Set(x, y, 128);
      }
    }
    if (trial % 2 == 1) {
      for (int k = 0; k < 6; ++k) {
        // Sides are at least 20, so the modulus is at least 8; x is at most w - 11, which keeps x
        // + 8 inside.
        const int x = 2 + static_cast<int>(rng() % (w - 12));
        const int y = 2 + static_cast<int>(rng() % (h - 12));
        c.Stroke(x, y, x + 8, rng() % 2 ? y : y + 8);
      }
    }
    // Canvas can be moved but not copied, hence the pixel loop; it must run before the stage
    // alters c.
    Canvas expected(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) expected.Set(x, y, c[y][x]);
    }
    const auto before = c.Bytes();
    BridgeRidgeGaps(w, h, c.image(), mask.image());
    BridgeByWindowScan(w, h, expected.image(), mask.image());
    ASSERT_EQ(c.Bytes(), expected.Bytes()) << "trial " << trial << "\n" << c.Picture();
    // Counts rasters that changed, not single bridges.
    bridgedRasters += c.Bytes() != before;
  }
  // The rasters must exercise bridging, not only its refusals.
  EXPECT_GT(bridgedRasters, 10);
}

}  // namespace
