// The minutia matcher on made prints: the same minutiae moved, rotated,
// cropped, thinned out and cluttered against those of another print.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "match/minutia_matcher.h"

namespace vamor {
namespace {

// A reproducible made print: `count` minutiae spread over a width x height
// area at least 10 pixels apart, with directions loosely following a flow
// of its own.
std::vector<MatchMinutia> MadePrint(uint32_t seed, int count, int width = 300, int height = 360) {
  std::vector<MatchMinutia> m;
  uint32_t s = seed * 2654435761u + 12345u;
  auto next = [&s]() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  };
  while (static_cast<int>(m.size()) < count) {
    int x = 20 + static_cast<int>(next() % (width - 40));
    int y = 20 + static_cast<int>(next() % (height - 40));
    bool close = false;
    for (const MatchMinutia& p : m) {
      if ((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y) < 100) close = true;
    }
    if (close) continue;
    int flow =
        static_cast<int>((x * (seed % 7 + 1) / 5 + y * (seed % 5 + 2) / 7 + seed * 17) % 120);
    int direction =
        (flow + static_cast<int>(next() % 2) * 120 + static_cast<int>(next() % 9)) % 240;
    m.push_back({x, y, direction, static_cast<int>(next() % 2)});
  }
  return m;
}

// The minutiae rotated by `steps` (1.5 degrees each) about (cx, cy) and moved
// by (dx, dy), each coordinate rounded; minutiae that leave the image dropped.
std::vector<MatchMinutia> Moved(const std::vector<MatchMinutia>& m, int steps, int cx, int cy,
                                int dx, int dy) {
  const double a = steps * 1.5 * 3.14159265358979323846 / 180.0;
  std::vector<MatchMinutia> out;
  for (const MatchMinutia& p : m) {
    double x = std::cos(a) * (p.x - cx) - std::sin(a) * (p.y - cy) + cx + dx;
    double y = std::sin(a) * (p.x - cx) + std::cos(a) * (p.y - cy) + cy + dy;
    int xi = static_cast<int>(std::lround(x));
    int yi = static_cast<int>(std::lround(y));
    if (xi < 0 || yi < 0) continue;
    out.push_back({xi, yi, ((p.direction + steps) % 240 + 240) % 240, p.type});
  }
  return out;
}

TEST(MatchCompare, SamePrintMovedScoresFarAboveAnotherPrint) {
  const std::vector<MatchMinutia> print = MadePrint(1, 45);
  const int self = CompareMinutiae(print, print);
  struct Case {
    int steps, dx, dy;
  } cases[] = {{0, 0, 0},      {0, 40, -25},    {20, 30, 30},
               {-20, -10, 50}, {120, 200, 200}, {-60, 250, 20}};
  int worstGenuine = 1 << 30;
  for (const Case& c : cases) {
    int score = CompareMinutiae(print, Moved(print, c.steps, 150, 180, c.dx, c.dy));
    worstGenuine = std::min(worstGenuine, score);
    EXPECT_GE(score, self / 2) << "rotation " << c.steps << " shift " << c.dx << "," << c.dy;
  }
  int bestImpostor = 0;
  for (uint32_t seed = 2; seed < 12; ++seed) {
    bestImpostor = std::max(bestImpostor, CompareMinutiae(print, MadePrint(seed, 45)));
  }
  EXPECT_GT(worstGenuine, 3 * bestImpostor);
}

TEST(MatchCompare, PartialOverlapMissingAndSpuriousMinutiaeStillMatch) {
  const std::vector<MatchMinutia> print = MadePrint(21, 50);
  // Only the upper 60 % of the print, a third of its minutiae lost and
  // twelve false ones added, rotated and moved.
  std::vector<MatchMinutia> other;
  for (size_t i = 0; i < print.size(); ++i) {
    if (print[i].y < 216 && i % 3 != 0) other.push_back(print[i]);
  }
  std::vector<MatchMinutia> clutter = MadePrint(99, 12, 300, 216);
  other.insert(other.end(), clutter.begin(), clutter.end());
  other = Moved(other, 15, 150, 100, 20, 10);
  int genuine = CompareMinutiae(print, other);
  int bestImpostor = 0;
  for (uint32_t seed = 30; seed < 40; ++seed) {
    bestImpostor = std::max(bestImpostor, CompareMinutiae(MadePrint(seed, 50), other));
  }
  EXPECT_GT(genuine, 2 * bestImpostor);
}

TEST(MatchCompare, ScoresAreSymmetricAndZeroOnlyWithoutSharedStructure) {
  std::vector<std::vector<MatchMinutia>> prints;
  for (uint32_t seed = 40; seed < 46; ++seed) prints.push_back(MadePrint(seed, 20 + seed % 5 * 7));
  prints.push_back(Moved(prints[0], 33, 100, 100, 5, 7));
  for (const auto& a : prints) {
    for (const auto& b : prints) EXPECT_EQ(CompareMinutiae(a, b), CompareMinutiae(b, a));
  }
  // A single minutia has no edges: nothing to compare, score 0.
  std::vector<MatchMinutia> lone = {{100, 100, 30, 0}};
  EXPECT_EQ(CompareMinutiae(lone, prints[0]), 0);
  // Two minutiae close enough for an edge share structure with themselves.
  std::vector<MatchMinutia> two = {{100, 100, 30, 0}, {130, 110, 50, 1}};
  EXPECT_GT(CompareMinutiae(two, two), 0);
  EXPECT_GT(CompareMinutiae(two, Moved(two, 40, 0, 0, 50, 10)), 0);
}

TEST(MatchCompare, RefusesEmptyAndOutOfRangeInput) {
  const std::vector<MatchMinutia> print = MadePrint(3, 30);
  EXPECT_EQ(CompareMinutiae({}, print), -kMatchNoMinutiae);
  EXPECT_EQ(CompareMinutiae(print, {}), -kMatchNoMinutiae);
  struct Case {
    MatchMinutia bad;
  } cases[] = {{{-1, 10, 0, 0}}, {{10, 70000, 0, 0}}, {{10, 10, 240, 0}}, {{10, 10, -1, 1}}};
  for (const Case& c : cases) {
    std::vector<MatchMinutia> m = print;
    m.push_back(c.bad);
    EXPECT_EQ(CompareMinutiae(m, print), -kMatchBadMinutia);
  }
  std::vector<MatchMinutia> many(kMatchMaxMinutiae + 1, MatchMinutia{5, 5, 0, 0});
  EXPECT_EQ(CompareMinutiae(many, print), -kMatchTooManyMinutiae);

  MatchTemplate t;
  uint8_t grid[4] = {0, 0, 0, 0};
  EXPECT_EQ(PrepareMatchTemplate(print.data(), 30, grid, 129, 1, 129, &t), kMatchBadRegion);
  EXPECT_EQ(PrepareMatchTemplate(print.data(), 30, grid, 2, 2, 1, &t), kMatchBadRegion);
  EXPECT_EQ(PrepareMatchTemplate(print.data(), 30, grid, 2, 2, 2, &t), kMatchOk);
  EXPECT_STRNE(MatchStatusMessage(kMatchBadRegion), MatchStatusMessage(kMatchBadMinutia));
}

TEST(MatchCompare, RegionLimitsTheMinutiaeExpectedToPair) {
  // The same pairs count for more when the other print's region says the
  // unpaired minutiae lie outside it.
  const std::vector<MatchMinutia> print = MadePrint(50, 40);
  std::vector<MatchMinutia> half;
  for (const MatchMinutia& p : print) {
    if (p.x < 150) half.push_back(p);
  }
  MatchTemplate whole;
  MatchTemplate left;
  MatchTemplate leftOnly;
  ASSERT_EQ(PrepareMatchTemplate(print.data(), 40, nullptr, 0, 0, 0, &whole), kMatchOk);
  ASSERT_EQ(
      PrepareMatchTemplate(half.data(), static_cast<int>(half.size()), nullptr, 0, 0, 0, &left),
      kMatchOk);
  // A grid that covers the whole image, against one that covers the left half.
  std::vector<uint8_t> all(20 * 24, 0);
  std::vector<uint8_t> leftGrid(20 * 24, 255);
  for (int r = 0; r < 24; ++r) {
    for (int c = 0; c < 10; ++c) leftGrid[r * 20 + c] = 0;
  }
  MatchTemplate leftWide;
  ASSERT_EQ(PrepareMatchTemplate(half.data(), static_cast<int>(half.size()), all.data(), 20, 24, 20,
                                 &leftWide),
            kMatchOk);
  ASSERT_EQ(PrepareMatchTemplate(half.data(), static_cast<int>(half.size()), leftGrid.data(), 20,
                                 24, 20, &leftOnly),
            kMatchOk);
  EXPECT_GT(CompareTemplates(whole, leftOnly), CompareTemplates(whole, leftWide));
  EXPECT_EQ(CompareTemplates(whole, left), CompareTemplates(left, whole));
}

}  // namespace
}  // namespace vamor

namespace vamor {
namespace {

TEST(MatchCompare, RidgeFlowThatDisagreesLowersTheScore) {
  // The same minutiae over a flow running along x, against the same flow
  // and against one crossing it at 90 degrees (orientation 60).
  const std::vector<MatchMinutia> print = MadePrint(60, 40);
  std::vector<uint8_t> along(20 * 24, 0);
  std::vector<uint8_t> across(20 * 24, 60);
  MatchTemplate a, same, crossing, bare;
  ASSERT_EQ(PrepareMatchTemplate(print.data(), 40, along.data(), 20, 24, 20, &a), kMatchOk);
  ASSERT_EQ(PrepareMatchTemplate(print.data(), 40, along.data(), 20, 24, 20, &same), kMatchOk);
  ASSERT_EQ(PrepareMatchTemplate(print.data(), 40, across.data(), 20, 24, 20, &crossing), kMatchOk);
  ASSERT_EQ(PrepareMatchTemplate(print.data(), 40, nullptr, 0, 0, 0, &bare), kMatchOk);
  EXPECT_EQ(CompareTemplates(a, same), 10000);
  // A quarter of the score at 90 degrees; without a grid on one side the
  // flow has no say.
  EXPECT_EQ(CompareTemplates(a, crossing), 2500);
  EXPECT_EQ(CompareTemplates(crossing, a), 2500);
  EXPECT_EQ(CompareTemplates(a, bare), 10000);
}

}  // namespace
}  // namespace vamor
