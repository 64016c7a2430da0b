// Crossing number, follow order, line walk and the peel trace.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/simd.h"
#include "minutiae/minutiae.h"
#include "simd_test_level.h"
#include "skeleton_drawing.h"

namespace {

using namespace vamor;
using vamor_test::Canvas;
using Points = std::vector<std::pair<int, int>>;

TEST(CrossingNumber, ClassifiesCentreByItsRing) {
  struct Case {
    const char* what;
    std::vector<std::string> picture;
    int expected;
  } cases[] = {
      {"not ridge", {"###", "#.#", "###"}, -1},
      {"isolated", {"...", ".#.", "..."}, 0},
      {"ring all ridge", {"###", "###", "###"}, 0},
      {"ending", {"...", ".##", "..."}, 1},
      {"inside a ridge", {"#..", ".#.", "..#"}, 2},
      {"bifurcation", {"#.#", ".#.", ".#."}, 3},
      {"crossing", {"#.#", ".#.", "#.#"}, 4},
      {"two touching neighbours are one ridge", {"##.", ".#.", "..."}, 1},
  };
  for (const Case& k : cases) {
    Canvas c = Canvas::FromAscii(k.picture);
    EXPECT_EQ(CrossingNumber(c.image(), 1, 1), k.expected) << k.what;
  }
}

TEST(NextCrossingPixel, FindsWhatAPixelByPixelScanFindsAtEveryLevel) {
  // Rasters of ridge pixels, background 255 and other values (which are
  // neither, so they make no transition), with background mask pixels among
  // them; widths end the vector groups at every remainder. Every start of
  // every row and each set of counts gives the first pixel a scan with
  // CrossingNumber finds.
  const unsigned sets[] = {kEndingCount, kForkCount, kEndingCount | kForkCount, 1u << 0 | 1u << 4};
  std::vector<SimdLevel> levels = {SimdLevel::Plain};
  for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    if (SetSimdLevelForTesting(level) == level) levels.push_back(level);
  }
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  int found = 0;
  for (int width = 3; width <= 99; width += 4) {
    const int height = 6;
    Canvas image(width, height);
    Canvas mask(width, height, 0);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const unsigned r = next() % 16;
        image.Set(x, y, r < 6 ? 0 : (r == 6 ? 254 : (r == 7 ? 1 : 255)));
        mask.Set(x, y, next() % 8 == 0 ? 128 | 5 : 5);
      }
    }
    for (unsigned counts : sets) {
      for (int y = 1; y <= height - 2; ++y) {
        for (int start = 1; start <= width - 1; ++start) {
          int expected = width - 1;
          for (int x = start; x < width - 1; ++x) {
            const int n = CrossingNumber(image.image(), x, y);
            if (n >= 0 && (mask[y][x] & 128) == 0 && ((counts >> n) & 1) != 0) {
              expected = x;
              break;
            }
          }
          found += expected < width - 1;
          for (SimdLevel level : levels) {
            SetSimdLevelForTesting(level);
            EXPECT_EQ(NextCrossingPixel(image.image(), mask.image(), y, start, width - 1, counts),
                      expected)
                << "width " << width << " row " << y << " from " << start << " counts " << counts
                << " level " << static_cast<int>(level);
          }
        }
      }
    }
  }
  SetSimdLevelForTesting(TestSimdLevel());
  EXPECT_GT(found, 1000) << "the rasters hold candidates of every set";
}

TEST(FollowStep, PrefersSideNeighboursThenCorners) {
  struct Case {
    const char* what;
    std::vector<std::string> picture;
    int dx, dy;
  } cases[] = {
      {"NE and S go to S", {"..#", ".#.", ".#."}, 0, 1},
      {"NW and NE go to NE", {"#.#", ".#.", "..."}, 1, -1},
      {"E before S and W", {"...", "###", ".#."}, 1, 0},
      {"no neighbour stays", {"...", ".#.", "..."}, 0, 0},
  };
  for (const Case& k : cases) {
    Canvas c = Canvas::FromAscii(k.picture);
    uint8_t ring[8];
    ReadRing(c.image(), 1, 1, ring);
    int x = 1, y = 1;
    FollowStep(ring, &x, &y);
    EXPECT_EQ(x - 1, k.dx) << k.what;
    EXPECT_EQ(y - 1, k.dy) << k.what;
  }
}

Points Walk(int x1, int y1, int x2, int y2) {
  Points visited;
  LineWalk walk;
  BeginLineWalk(x1, y1, x2, y2, &walk);
  for (; !LineWalkDone(walk); AdvanceLineWalk(&walk)) visited.emplace_back(walk.x, walk.y);
  return visited;
}

TEST(LineWalk, VisitsStartNotEnd) {
  struct Case {
    int x1, y1, x2, y2;
    Points expected;
  } cases[] = {
      // A half-pixel offset upwards in the positive sense stays, downwards moves.
      {0, 0, 2, 1, {{0, 0}, {1, 0}}},
      {0, 0, 2, -1, {{0, 0}, {1, -1}}},
      // Equal lengths run along y.
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
      {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {5, 5, 5, 1, {{5, 5}, {5, 4}, {5, 3}, {5, 2}}},
      {3, 0, 0, 1, {{3, 0}, {2, 0}, {1, 1}}},
      {0, 0, 1, 0, {{0, 0}}},
      {7, 7, 7, 7, {}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Walk(k.x1, k.y1, k.x2, k.y2), k.expected)
        << "(" << k.x1 << "," << k.y1 << ") to (" << k.x2 << "," << k.y2 << ")";
  }
}

TEST(LineWalk, VisitsMajorDifferencePositionsEvenForLongLines) {
  for (int dy = -40; dy <= 40; dy += 7) {
    const Points p = Walk(0, 0, 40, dy);
    ASSERT_EQ(p.size(), 40u);
    // Half a pixel of rounding plus the slope's truncation to hundredths
    // (at most 0.4 pixel over 40 steps).
    for (const auto& q : p) EXPECT_LE(std::abs(q.second * 40 - q.first * dy), 36) << dy;
  }
}

TEST(DrawRidgeLine, WritesBothEndsAndTheWalkBetween) {
  Canvas c(6, 4);
  DrawRidgeLine(0, 0, 4, 2, c.image());
  Canvas expected(6, 4);
  expected.Points({{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}});
  EXPECT_EQ(c.Bytes(), expected.Bytes()) << c.Picture();

  Canvas same(6, 4);
  DrawRidgeLine(2, 2, 2, 2, same.image());
  EXPECT_EQ(same.RidgeCount(), 0);
}

TEST(SegmentBlocked, LooksOnlyStrictlyBetweenTheEnds) {
  Canvas c(12, 5);
  c.Points({{0, 2}, {10, 2}});
  EXPECT_EQ(SegmentBlocked(0, 2, 0, 2, c.image()), 1) << "equal points";
  EXPECT_EQ(SegmentBlocked(0, 2, 1, 2, c.image()), 0) << "neighbours";
  EXPECT_EQ(SegmentBlocked(0, 2, 10, 2, c.image()), 0) << "ridge ends are not examined";
  c.Set(6, 2);
  EXPECT_EQ(SegmentBlocked(0, 2, 10, 2, c.image()), 1) << "ridge pixel between";
  EXPECT_EQ(SegmentBlocked(0, 2, 6, 2, c.image()), 0) << "end point is never read";
  EXPECT_EQ(SegmentBlocked(0, 2, 7, 2, c.image()), 1);
}

TEST(PeelTrace, FollowsOneRidgeAndStopsByRuleLimitOrBounds) {
  // Ridge from (3, 5) to (14, 5), a fork at (14, 5).
  Canvas c(20, 12);
  c.Stroke(3, 5, 14, 5);
  c.Stroke(15, 4, 17, 2);
  c.Stroke(15, 6, 17, 8);
  const auto before = c.Bytes();

  PeelPath path;
  PeelOutcome o = PeelTrace(20, 12, c.image(), 3, 5, kEndingTrace, &path, nullptr, 0);
  EXPECT_EQ(o.stop, PeelStop::kRule);
  EXPECT_EQ(o.count, 2) << "the fork seen from the removed side";
  EXPECT_EQ(o.steps, 11);
  EXPECT_EQ(o.x, 14);
  EXPECT_EQ(path.length, 11);
  EXPECT_FALSE(c.Ridge(3, 5)) << "recorded pixels stay removed";
  EXPECT_TRUE(c.Ridge(14, 5)) << "the stop pixel is not removed";
  RestorePath(c.image(), path, 0);
  EXPECT_EQ(c.Bytes(), before);

  o = PeelTrace(20, 12, c.image(), 3, 5, kBridgeTrace, &path, nullptr, 0);
  EXPECT_EQ(o.stop, PeelStop::kLimit);
  EXPECT_EQ(o.steps, 10);
  EXPECT_EQ(o.x, 13) << "position after the tenth move";
  RestorePath(c.image(), path, 0);

  // A ridge running into column 0: bounds 1 .. width - 2 stop it.
  Canvas edge(20, 12);
  edge.Stroke(0, 5, 6, 5);
  o = PeelTrace(20, 12, edge.image(), 6, 5, kEndingTrace, &path, nullptr, 0);
  EXPECT_EQ(o.stop, PeelStop::kBounds);
  EXPECT_EQ(o.steps, 6);
  EXPECT_EQ(o.x, 0);
}

TEST(PeelTrace, StopsOnAnEarlierPathFromItsThirdPixelOn) {
  // A ridge along row 50; an earlier path lists (56, 50) as its entry 2 and
  // (53, 50) only as entry 1, which does not count, and also pixels 32
  // columns or rows apart from the ridge, which the trace never reaches.
  Canvas c(100, 100);
  c.Stroke(50, 50, 70, 50);
  PeelPath earlier;
  const int xs[] = {60, 53, 56, 88, 56};
  const int ys[] = {60, 50, 50, 50, 82};
  earlier.length = 5;
  for (int i = 0; i < 5; ++i) earlier.x[i] = xs[i], earlier.y[i] = ys[i];
  const PeelPath* list[] = {&earlier};
  PeelPath path;
  const PeelOutcome o = PeelTrace(100, 100, c.image(), 50, 50, kJunctionTrace, &path, list, 1);
  EXPECT_EQ(o.stop, PeelStop::kEarlier);
  EXPECT_EQ(o.steps, 6);
  ASSERT_EQ(path.length, 7);
  EXPECT_EQ(path.x[6], 56);
  EXPECT_FALSE(c.Ridge(56, 50)) << "the meeting pixel is removed with the path";
  EXPECT_TRUE(c.Ridge(57, 50));
}

TEST(PeelTrace, SideCutIsUndoneEvenWhenTheTraceEndsEarly) {
  // Junction (5, 2) with ridges N, E and S. The first branch goes N, which
  // cuts E and W off for one step, and then leaves the junction bounds
  // (rows 2 .. height - 3) before its second move.
  Canvas c(20, 10);
  c.Stroke(5, 0, 5, 8);
  c.Stroke(5, 2, 12, 2);
  const auto before = c.Bytes();
  PeelPath path;
  PeelOutcome o = PeelTrace(20, 10, c.image(), 5, 2, kJunctionTrace, &path, nullptr, 0);
  EXPECT_EQ(o.stop, PeelStop::kBounds);
  EXPECT_EQ(o.steps, 1);
  EXPECT_EQ(o.y, 1);
  EXPECT_TRUE(c.Ridge(6, 2)) << "cut neighbour E written back";
  RestorePath(c.image(), path, 0);
  EXPECT_EQ(c.Bytes(), before);
}

}  // namespace
