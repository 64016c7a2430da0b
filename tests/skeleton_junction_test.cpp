// Junction branch tracing and the junction clean-up rules.
#include <gtest/gtest.h>

#include "minutiae/minutiae.h"
#include "skeleton_drawing.h"

namespace {

using namespace vamor;
using vamor_test::Canvas;
using vamor_test::ForegroundMask;

// Y at (40, 40): straight up, down-right and down-left, 35 pixels each.
Canvas YJunction() {
  Canvas c(80, 80);
  c.Stroke(40, 40, 40, 5);
  c.Stroke(40, 40, 75, 75);
  c.Stroke(40, 40, 5, 75);
  return c;
}

TEST(TraceJunctionBranches, YJunctionBranchesInFollowOrder) {
  Canvas c = YJunction();
  const auto before = c.Bytes();
  JunctionTrace t;
  TraceJunctionBranches(80, 80, c.image(), 40, 40, &t, 1);
  EXPECT_EQ(c.Bytes(), before) << "restore 1 leaves the skeleton as it was";
  ASSERT_EQ(t.branchCount, 3);
  const int dirs[3] = {180, 30, 90};
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(t.branch[b].path.length, 30) << b;
    EXPECT_EQ(t.branch[b].branchEnd, 1) << b;
    EXPECT_EQ(t.branch[b].branchDir, dirs[b]) << b;
    EXPECT_EQ(t.branch[b].path.x[0], 40);
    EXPECT_EQ(t.branch[b].path.y[0], 40);
  }
  EXPECT_EQ(t.branchAngle[0], 90);
  EXPECT_EQ(t.branchAngle[1], 60);
  EXPECT_EQ(t.branchAngle[2], 90);
}

TEST(JunctionShape, TestsTBeforeY) {
  struct Case {
    int a0, a1, a2, expected;
  } cases[] = {
      {60, 60, 120, 1},                     // T: right and left, spur in between
      {115, 60, 65, 1},                     // passes both tests; T wins
      {111, 51, 69, 1},  {110, 60, 60, 2},  // largest not above 110: not T, but Y
      {60, 102, 69, 2},                     // largest in the middle
      {100, 31, 92, 2},  {90, 60, 90, -1},  // largest not above 93
      {100, 30, 93, -1},                    // bounds are strict
      {94, 94, 52, -1},                     // equal largest: the first is k, 94 is not below 93
  };
  for (const Case& k : cases) {
    JunctionTrace t{};
    t.branchCount = 3;
    t.branchAngle[0] = k.a0;
    t.branchAngle[1] = k.a1;
    t.branchAngle[2] = k.a2;
    EXPECT_EQ(JunctionShape(t), k.expected) << k.a0 << " " << k.a1 << " " << k.a2;
  }
}

TEST(TraceJunctionBranches, SpurBranchEndsFreeAndRestoreZeroRemovesRecordedPixels) {
  Canvas c(80, 80);
  c.Stroke(2, 40, 77, 40);
  c.Stroke(40, 41, 40, 45);
  JunctionTrace t;
  TraceJunctionBranches(80, 80, c.image(), 40, 40, &t, 0);
  ASSERT_EQ(t.branchCount, 3);
  struct Expect {
    int length, end, dir;
  } expected[3] = {{30, 1, 0}, {6, 0, 60}, {30, 1, 120}};
  for (int b = 0; b < 3; ++b) {
    EXPECT_EQ(t.branch[b].path.length, expected[b].length) << b;
    EXPECT_EQ(t.branch[b].branchEnd, expected[b].end) << b;
    EXPECT_EQ(t.branch[b].branchDir, expected[b].dir) << b;
  }
  EXPECT_EQ(t.branchAngle[0], 60);
  EXPECT_EQ(t.branchAngle[1], 60);
  EXPECT_EQ(t.branchAngle[2], 120);
  EXPECT_EQ(JunctionShape(t), 1);
  // Exactly the recorded pixels are gone: the ridge from 11 to 69 and the spur.
  Canvas left(80, 80);
  left.Stroke(2, 40, 10, 40);
  left.Stroke(70, 40, 77, 40);
  EXPECT_EQ(c.Bytes(), left.Bytes()) << c.Picture();
}

TEST(TraceJunctionBranches, PixelWithoutRidgeNeighboursHasNoBranch) {
  Canvas c(20, 20);
  c.Set(10, 10);
  JunctionTrace t;
  TraceJunctionBranches(20, 20, c.image(), 10, 10, &t, 0);
  EXPECT_EQ(t.branchCount, 0);
  EXPECT_EQ(t.branchAngle[0], 255);
  EXPECT_TRUE(c.Ridge(10, 10)) << "nothing recorded, nothing removed";
}

TEST(TraceJunctionBranches, BranchIntoTheBoundsKeepsEndZero) {
  // Branch to the right runs off the traced area (columns 2 .. width - 3).
  Canvas c(30, 80);
  c.Stroke(10, 40, 29, 40);
  c.Stroke(10, 40, 10, 5);
  c.Stroke(10, 40, 10, 75);
  JunctionTrace t;
  TraceJunctionBranches(30, 80, c.image(), 10, 40, &t, 1);
  ASSERT_EQ(t.branchCount, 3);
  EXPECT_EQ(t.branch[1].branchDir, 0);
  EXPECT_EQ(t.branch[1].branchEnd, 0);
  EXPECT_EQ(t.branch[1].path.length, 18) << "columns 10 to 27";
}

// Eye-shaped loop: a ridge splits at (30, 40) and joins again at (42, 40).
Canvas Eye() {
  Canvas e(80, 80);
  e.Stroke(5, 40, 30, 40);
  e.Stroke(42, 40, 75, 40);
  // Upper arc leaves through N, lower arc through S.
  e.Stroke(30, 39, 30, 37);
  e.Stroke(31, 36, 33, 34);
  e.Stroke(34, 34, 38, 34);
  e.Stroke(39, 34, 41, 36);
  e.Stroke(42, 37, 42, 39);
  e.Stroke(30, 41, 30, 43);
  e.Stroke(31, 44, 33, 46);
  e.Stroke(34, 46, 38, 46);
  e.Stroke(39, 46, 41, 44);
  e.Stroke(42, 43, 42, 41);
  return e;
}

TEST(CleanJunction, EyeLoopLosesItsUpperArc) {
  Canvas c = Eye();
  ASSERT_EQ(CrossingNumber(c.image(), 30, 40), 3) << c.Picture();
  CleanJunction(80, 80, c.image(), 30, 40);
  Canvas expected = Eye();
  for (int y = 33; y <= 39; ++y) {
    for (int x = 30; x <= 42; ++x) expected.Set(x, y, 255);
  }
  EXPECT_EQ(c.Bytes(), expected.Bytes()) << c.Picture();
}

TEST(CleanJunction, LeavesNonJunctionsAndFreeJunctionsAlone) {
  Canvas y = YJunction();
  const auto before = y.Bytes();
  CleanJunction(80, 80, y.image(), 40, 40);  // no branch reaches a junction
  EXPECT_EQ(y.Bytes(), before);
  CleanJunction(80, 80, y.image(), 40, 20);  // inside a ridge
  CleanJunction(80, 80, y.image(), 41, 20);  // not ridge
  EXPECT_EQ(y.Bytes(), before);
}

// Two parallel ridges on rows 30 and 38 with a perpendicular rung between.
TEST(CleanSkeletonJunctions, RungBetweenParallelRidgesStays) {
  Canvas c(80, 80);
  c.Stroke(3, 30, 76, 30);
  c.Stroke(3, 38, 76, 38);
  c.Stroke(40, 31, 40, 37);
  const auto before = c.Bytes();
  Canvas mask = ForegroundMask(80, 80);
  CleanSkeletonJunctions(80, 80, c.image(), mask.image());
  EXPECT_EQ(c.Bytes(), before) << c.Picture();
}

// Two Y junctions, (30, 40) and (30 + bridgePixels - 1, 40), joined by a
// horizontal bridge. Each has two arms leaning away from the bridge, about
// 103 degrees from it: branch angles 69, 69 and 102.
Canvas TwoYs(int bridgePixels) {
  Canvas c(100, 80);
  const int left = 30;
  const int right = left + bridgePixels - 1;
  c.Stroke(left, 40, right, 40);
  for (int k = 1; k <= 35; ++k) {
    c.Set(left - k / 4, 40 - k);
    c.Set(left - k / 4, 40 + k);
    c.Set(right + k / 4, 40 - k);
    c.Set(right + k / 4, 40 + k);
  }
  return c;
}

TEST(CleanSkeletonJunctions, BridgeBetweenYJunctionsIsCutBelowFifteenPixels) {
  Canvas mask = ForegroundMask(100, 80);
  for (int pixels : {8, 14, 15}) {
    Canvas c = TwoYs(pixels);
    ASSERT_EQ(CrossingNumber(c.image(), 30, 40), 3);
    JunctionTrace t;
    TraceJunctionBranches(100, 80, c.image(), 30, 40, &t, 1);
    ASSERT_EQ(JunctionShape(t), 2);
    CleanSkeletonJunctions(100, 80, c.image(), mask.image());
    Canvas expected = TwoYs(pixels);
    if (pixels < 15) {
      // The bridge goes; both junction pixels stay with their arms.
      for (int x = 31; x < 30 + pixels - 1; ++x) expected.Set(x, 40, 255);
    }
    EXPECT_EQ(c.Bytes(), expected.Bytes()) << pixels << " pixels\n" << c.Picture();
  }
}

// Two ridges on rows 38 and 42 merge into the junction (40, 40), a short
// bridge runs right to a second junction, and two ridges leave it on the same
// rows: the other branches at each end run side by side (6 apart).
Canvas ShortBridge(int bridgePixels) {
  Canvas c(110, 80);
  const int left = 40;
  const int right = left + bridgePixels - 1;
  c.Stroke(left, 40, right, 40);
  c.Points({{left - 1, 39}, {left - 1, 41}, {right + 1, 39}, {right + 1, 41}});
  c.Stroke(left - 2, 38, 3, 38);
  c.Stroke(left - 2, 42, 3, 42);
  c.Stroke(right + 2, 38, 106, 38);
  c.Stroke(right + 2, 42, 106, 42);
  return c;
}

TEST(CleanSkeletonJunctions, ShortBridgeBetweenSideBySideBranchesIsCut) {
  Canvas mask = ForegroundMask(110, 80);
  for (int pixels : {3, 5, 6}) {
    Canvas c = ShortBridge(pixels);
    CleanSkeletonJunctions(110, 80, c.image(), mask.image());
    Canvas expected = ShortBridge(pixels);
    if (pixels <= 5) {
      for (int x = 41; x < 40 + pixels - 1; ++x) expected.Set(x, 40, 255);
    }
    EXPECT_EQ(c.Bytes(), expected.Bytes()) << pixels << " pixels\n" << c.Picture();
  }
}

// The eye loop with its left junction at column `left`; the right junction is
// marked background so that only the left one can be visited.
TEST(CleanSkeletonJunctions, MarginOfTwentyOnePixelsIsNeverCleaned) {
  for (int left : {20, 21}) {
    Canvas c(80, 80);
    const int right = left + 12;
    c.Stroke(2, 40, left, 40);
    c.Stroke(right, 40, 70, 40);
    for (int dy : {-1, 1}) {
      c.Stroke(left, 40 + dy, left, 40 + 3 * dy);
      c.Stroke(left + 1, 40 + 4 * dy, left + 3, 40 + 6 * dy);
      c.Stroke(left + 4, 40 + 6 * dy, left + 8, 40 + 6 * dy);
      c.Stroke(left + 9, 40 + 6 * dy, left + 11, 40 + 4 * dy);
      c.Stroke(right, 40 + 3 * dy, right, 40 + dy);
    }
    Canvas mask = ForegroundMask(80, 80);
    mask.Set(right, 40, 128);
    const int before = c.RidgeCount();
    CleanSkeletonJunctions(80, 80, c.image(), mask.image());
    if (left == 20) {
      EXPECT_EQ(c.RidgeCount(), before) << c.Picture();
    } else {
      EXPECT_EQ(c.RidgeCount(), before - 17) << "upper arc erased\n" << c.Picture();
    }
  }
}

TEST(CleanJunction, TriangleOfJunctionsBecomesAStar) {
  // Corners P (40, 40), Q (48, 40) and R (44, 35), each with a long ridge
  // leaving it; two sides of P are short (6 and 9 recorded pixels).
  Canvas c(90, 80);
  c.Stroke(5, 40, 75, 40);  // P's ridge, the side PQ and Q's ridge
  c.Stroke(40, 39, 44, 35);
  c.Stroke(48, 39, 45, 36);
  c.Stroke(44, 34, 44, 5);
  CleanJunction(90, 80, c.image(), 40, 40);
  // Sides gone; the centre (44, 38) joined to the three corners.
  Canvas expected(90, 80);
  expected.Stroke(5, 40, 40, 40);
  expected.Stroke(48, 40, 75, 40);
  expected.Stroke(44, 35, 44, 5);
  expected.Points(
      {{44, 38}, {44, 37}, {44, 36}, {45, 38}, {46, 39}, {47, 39}, {43, 38}, {42, 39}, {41, 39}});
  EXPECT_EQ(c.Bytes(), expected.Bytes()) << c.Picture();
}

}  // namespace
