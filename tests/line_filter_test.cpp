#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "condition/condition.h"
#include "condition_fixtures.h"

namespace {

using vamor::ApplyLineFilter;
using vamor::LineFilterTable;
using vamor::SmoothAlongFlow;
using vamor_test::RandomRaster;
using vamor_test::Raster;

struct Tap {
  int dy, dx, w;
};

std::vector<Tap> StoredHalf(int c) {
  const auto& k = LineFilterTable();
  std::vector<Tap> taps;
  for (int l = 0; l < k.tapCount[c]; ++l)
    taps.push_back({k.tapDy[c][l], k.tapDx[c][l], k.tapWeight[c][l]});
  return taps;
}

TEST(LineFilterTable, TellingRows) {
  const auto& k = LineFilterTable();
  struct Row {
    int c, centre;
    std::vector<Tap> taps;
  };
  const std::vector<Row> rows = {
      {0, 10201, {{0, -5, 10201}, {0, -4, 10201}, {0, -3, 10201}, {0, -2, 10201}, {0, -1, 10201}}},
      {1,
       10139,
       {{-1, -5, 1317},
        {-1, -4, 1071},
        {-1, -3, 803},
        {-1, -2, 533},
        {-1, -1, 270},
        {-1, 0, 32},
        {0, -6, 24},
        {0, -5, 8848},
        {0, -4, 9133},
        {0, -3, 9400},
        {0, -2, 9671},
        {0, -1, 9934}}},
      {30,
       9343,
       {{-4, -4, 3106},
        {-4, -3, 2550},
        {-3, -4, 2550},
        {-3, -3, 9242},
        {-3, -2, 2550},
        {-2, -3, 2550},
        {-2, -2, 9343},
        {-2, -1, 2550},
        {-1, -2, 2550},
        {-1, -1, 9343},
        {-1, 0, 2550},
        {0, -1, 2550}}},
      {60, 10201, {{-5, 0, 10201}, {-4, 0, 10201}, {-3, 0, 10201}, {-2, 0, 10201}, {-1, 0, 10201}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.c);
    EXPECT_EQ(k.centreWeight[row.c], row.centre);
    const std::vector<Tap> got = StoredHalf(row.c);
    ASSERT_EQ(got.size(), row.taps.size());
    for (size_t l = 0; l < got.size(); ++l) {
      EXPECT_EQ(got[l].dy, row.taps[l].dy) << l;
      EXPECT_EQ(got[l].dx, row.taps[l].dx) << l;
      EXPECT_EQ(got[l].w, row.taps[l].w) << l;
    }
  }
}

TEST(LineFilterTable, InvariantsOfEveryOrientation) {
  const auto& k = LineFilterTable();
  for (int c = 0; c < 120; ++c) {
    SCOPED_TRACE(c);
    ASSERT_GE(k.tapCount[c], 5);
    ASSERT_LE(k.tapCount[c], 15);
    int64_t total = k.centreWeight[c];
    for (int l = 0; l < 18; ++l) {
      const int dy = k.tapDy[c][l], dx = k.tapDx[c][l], w = k.tapWeight[c][l];
      if (l >= k.tapCount[c]) {
        EXPECT_TRUE(dy == 0 && dx == 0 && w == 0) << "slot " << l << " beyond the count";
        continue;
      }
      total += 2 * w;
      EXPECT_GT(w, 0);
      EXPECT_LE(std::abs(dy), 6);
      EXPECT_LE(std::abs(dx), 6);
      EXPECT_TRUE(dy < 0 || (dy == 0 && dx < 0)) << "slot " << l << " not in the stored half";
      if (l > 0) {
        const int pdy = k.tapDy[c][l - 1], pdx = k.tapDx[c][l - 1];
        EXPECT_TRUE(pdy < dy || (pdy == dy && pdx < dx)) << "slot " << l << " out of order";
      }
    }
    EXPECT_EQ(total, 112211);
  }
}

// Nearest integer, halves away from zero, as floor(|a| + 0.5): the rounding
// the generator uses (the last bit of |a| + 0.5 decides points that lie on a
// pixel boundary to within rounding error).
int RoundHalfAway(double a) {
  const int r = static_cast<int>(std::floor(std::fabs(a) + 0.5));
  return a < 0 ? -r : r;
}

// The stored data must be the sample count of the rotated strip except for the
// few counts where sample points sit on a pixel boundary.
TEST(LineFilterTable, MatchesSampledStripExceptBoundaryFixes) {
  // (c, dy, dx) -> value held where the sampling lands on a pixel boundary.
  const std::map<std::tuple<int, int, int>, int> fixes = {
      {{12, 0, -2}, 3835},  {{12, 0, -1}, 7150},  {{20, -3, -4}, 3946}, {{20, -2, -4}, 7804},
      {{20, -2, -3}, 8173}, {{20, -1, -3}, 3522}, {{48, -2, 0}, 3835},  {{48, -1, 0}, 7150},
      {{72, -2, 0}, 3835},  {{72, -1, 0}, 7150},  {{80, -4, 2}, 7804},  {{80, -4, 3}, 3946},
      {{80, -3, 1}, 3522},  {{80, -3, 2}, 8173},  {{80, -1, 0}, 5099},  {{80, -1, 1}, 6679},
      {{100, -3, 4}, 3946}, {{100, -2, 3}, 8173}, {{100, -2, 4}, 7804}, {{100, -1, 3}, 3522},
      {{108, 0, -2}, 3835}, {{108, 0, -1}, 7150}};
  const auto& k = LineFilterTable();
  const double kPi = 3.14159265358979323846;
  int fixesSeen = 0;
  for (int c = 0; c < 120; ++c) {
    // Same association as the generator: degrees first, then times pi / 180.
    const double theta = (1.5 * c) * (kPi / 180.0);
    const double co = std::cos(theta), si = std::sin(theta);
    int counts[13][13] = {};
    for (int i = -555; i <= 555; ++i) {
      for (int kk = -50; kk <= 50; ++kk) {
        const double u = i / 101.0, v = kk / 101.0;
        const int ry = RoundHalfAway(u * si + v * co), rx = RoundHalfAway(u * co - v * si);
        ++counts[ry + 6][rx + 6];
      }
    }
    ASSERT_EQ(k.centreWeight[c], counts[6][6]) << c;
    int stored = 0;
    for (int dy = -6; dy <= 0; ++dy) {
      for (int dx = -6; dx <= 6; ++dx) {
        if (dy == 0 && dx >= 0) break;
        if (counts[dy + 6][dx + 6] == 0) continue;
        ASSERT_LT(stored, k.tapCount[c]) << c;
        EXPECT_EQ(k.tapDy[c][stored], dy);
        EXPECT_EQ(k.tapDx[c][stored], dx);
        auto fix = fixes.find({c, dy, dx});
        const int want = fix == fixes.end() ? counts[dy + 6][dx + 6] : fix->second;
        if (fix != fixes.end()) ++fixesSeen;
        EXPECT_EQ(k.tapWeight[c][stored], want) << "c " << c << " (" << dy << ", " << dx << ")";
        ++stored;
      }
    }
    EXPECT_EQ(stored, k.tapCount[c]) << c;
  }
  EXPECT_EQ(fixesSeen, static_cast<int>(fixes.size()));
}

// Direct definition: every tap tested against the raster bounds.
int SlowLineFilter(const Raster& src, int x, int y, int c) {
  auto inside = [&](int xx, int yy) {
    return xx >= 0 && yy >= 0 && xx < src.width() && yy < src.height();
  };
  int64_t num = 0, den = 0;
  if (c == 127) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (inside(x + dx, y + dy)) num += src.at(x + dx, y + dy), ++den;
    return static_cast<int>(num / den);
  }
  const auto& k = LineFilterTable();
  num = int64_t{k.centreWeight[c]} * src.at(x, y);
  den = k.centreWeight[c];
  for (const Tap& t : StoredHalf(c)) {
    for (int s : {1, -1}) {
      if (inside(x + s * t.dx, y + s * t.dy)) {
        num += int64_t{t.w} * src.at(x + s * t.dx, y + s * t.dy);
        den += t.w;
      }
    }
  }
  return static_cast<int>(num / den);
}

TEST(ApplyLineFilter, AgreesWithDirectDefinitionEverywhere) {
  const Raster src = RandomRaster(23, 19, 7);
  for (int c = 0; c <= 127; ++c) {
    if (c >= 120 && c < 127) continue;
    for (int y = 0; y < src.height(); ++y)
      for (int x = 0; x < src.width(); ++x)
        ASSERT_EQ(ApplyLineFilter(src, src.width(), src.height(), x, y, c),
                  SlowLineFilter(src, x, y, c))
            << "c " << c << " at (" << x << ", " << y << ")";
  }
}

TEST(ApplyLineFilter, UniformImageUnchangedAtEveryOrientationAndEdge) {
  const Raster src(15, 14, [](int, int) { return 173; });
  for (int c = 0; c <= 127; ++c)
    for (int y = 0; y < src.height(); ++y)
      for (int x = 0; x < src.width(); ++x)
        ASSERT_EQ(ApplyLineFilter(src, 15, 14, x, y, c), 173) << c << " " << x << " " << y;
}

TEST(ApplyLineFilter, EdgeCases) {
  // Orientation 0 at column 0: the centre and the five pixels to its right,
  // each weighted 10201, over 61206.
  const Raster ramp(20, 20, [](int x, int y) { return x * 10 + (x == 0 ? y : 0); });
  const int num = 10201 * (ramp.at(0, 10) + 10 + 20 + 30 + 40 + 50);
  EXPECT_EQ(ApplyLineFilter(ramp, 20, 20, 0, 10, 0), num / 61206);

  // Orientation 127 at a corner: the mean of the four pixels inside.
  const Raster corner(8, 8, [](int x, int y) { return x == 0 && y == 0 ? 0 : (x + y) * 10; });
  EXPECT_EQ(ApplyLineFilter(corner, 8, 8, 0, 0, 127), (0 + 10 + 10 + 20) / 4);
  EXPECT_EQ(ApplyLineFilter(corner, 8, 8, 7, 7, 127), (140 + 130 + 130 + 120) / 4);
}

TEST(SmoothAlongFlow, StripesAlongAndAcrossTheKernel) {
  const Raster stripes(30, 20, [](int x, int) { return x % 2 == 0 ? 0 : 255; });
  Raster along(stripes);
  const Raster vertical(30, 20, [](int, int) { return 60; });
  SmoothAlongFlow(30, 20, along, vertical);
  EXPECT_TRUE(along == stripes);

  Raster across(stripes);
  const Raster horizontal(30, 20, [](int, int) { return 0; });
  SmoothAlongFlow(30, 20, across, horizontal);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 30; ++x) {
      int sum = 0, n = 0;
      for (int xx = std::max(0, x - 5); xx <= std::min(29, x + 5); ++xx)
        sum += stripes.at(xx, y), ++n;
      ASSERT_EQ(across.at(x, y), sum / n) << x << " " << y;
    }
  }
}

// The pass must read only the input as it was on entry, whatever the size:
// compare with ApplyLineFilter on an untouched copy, for random orientations
// (background bits set on some pixels) on rasters smaller and larger than the
// 13-row ring.
TEST(SmoothAlongFlow, ReadsOnlyTheInputAndLeavesTheMaskAlone) {
  const std::pair<int, int> sizes[] = {{1, 1}, {5, 3}, {12, 12}, {13, 13}, {40, 31}, {7, 50}};
  unsigned seed = 1;
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const Raster input = RandomRaster(w, h, seed++);
    std::mt19937 rng(seed++);
    const Raster mask(w, h, [&](int, int) {
      const int o = rng() % 8 == 0 ? 127 : static_cast<int>(rng() % 120);
      return o | (rng() % 3 == 0 ? 128 : 0);
    });
    const Raster maskBefore(mask);
    Raster image(input);
    SmoothAlongFlow(w, h, image, mask);
    EXPECT_TRUE(mask == maskBefore);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(image.at(x, y), ApplyLineFilter(input, w, h, x, y, mask.at(x, y) & 127))
            << x << " " << y;
  }
}

// Orientation fields that change slowly along the rows, as real flow does:
// groups of neighbouring pixels whose orientations lie close together, some
// of them across the turn from 119 to 0, with pixels of no orientation among
// them; every pixel against ApplyLineFilter on the untouched input.
TEST(SmoothAlongFlow, SlowlyTurningOrientations) {
  struct Field {
    const char* why;
    int start, stepsPer16;  // orientation at x = 0 and change over 16 columns
    int noneEvery;          // every n-th pixel has no orientation (0: none)
  };
  const Field fields[] = {
      {"one orientation", 40, 0, 0},
      {"spread of 4", 10, 4, 0},
      {"spread of 8 with pixels of no orientation", 70, 8, 7},
      {"spread of 15", 30, 15, 0},
      {"across the turn", 110, 6, 0},
      {"spread of 15 across the turn", 105, 15, 11},
      {"too wide for one run", 0, 40, 0},
  };
  const int w = 70, h = 20;
  const Raster input = RandomRaster(w, h, 77);
  for (const Field& f : fields) {
    SCOPED_TRACE(f.why);
    const Raster mask(w, h, [&](int x, int y) {
      if (f.noneEvery != 0 && (x + 3 * y) % f.noneEvery == 0) return 127;
      return (f.start + (x + y) * f.stepsPer16 / 16) % 120 | (x % 5 == 0 ? 128 : 0);
    });
    Raster image(input);
    SmoothAlongFlow(w, h, image, mask);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(image.at(x, y), ApplyLineFilter(input, w, h, x, y, mask.at(x, y) & 127))
            << x << " " << y;
  }
}

}  // namespace
