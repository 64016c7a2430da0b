// Gap bridging between facing ridge endings.
#include <gtest/gtest.h>

#include "minutiae/minutiae.h"
#include "skeleton_drawing.h"

namespace {

using vamor::BridgeRidgeGaps;
using vamor_test::Canvas;
using vamor_test::ForegroundMask;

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

}  // namespace
