/*
 * Checks the split of an image into foreground and background and the clean-up steps that follow
 * it. Bit 7 of a mask byte marks background and the low seven bits carry the orientation, which
 * segmentation and growing must preserve. SegmentForeground keeps a pixel if enough of its window
 * has low disorder or if it lies near a singular point, and returns the mean disorder of what it
 * kept. The optimised functions are compared with plain loops over random data, and small
 * hand-made images pin down the exact thresholds. Hole filling is different in that it replaces
 * the mask bytes by 0 or 255.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "core/row_image.h"
#include "extract/extract_features.h"
#include "flow/flow.h"

namespace vamor {
namespace {

ScopedRowImage Filled(int w, int h, int value) {
  ScopedRowImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.get()[y][x] = static_cast<uint8_t>(value);
  return img;
}

// Only bit 7 is tested, so the result does not depend on the orientation stored below it.
bool Background(const RowImage mask, int x, int y) {
  return (mask[y][x] & 128) != 0;
}

// Sizes around the vector widths, windows from a single pixel to wider than
// the image, and a singular point near a corner.
TEST(SegmentForeground, MatchesDirectDefinition) {
  // Limit 0 leaves no pixel structured, so only the disc around the singular point can be
  // foreground; at limit 255 only the value 255 is unstructured.
  std::mt19937 rng(13);
  struct Case {
    int w, h, r, limit;
  } cases[] = {{45, 38, 4, 120}, {1, 1, 0, 120},    {5, 3, 2, 200},   {17, 40, 30, 128},
               {33, 9, 1, 90},   {70, 20, 16, 196}, {64, 33, 7, 255}, {48, 17, 3, 0}};
  for (const Case& c : cases) {
    const int w = c.w, h = c.h, r = c.r, limit = c.limit;
    ScopedRowImage disorder(w, h), mask(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // Structured on the left, noisy on the right.
        disorder.get()[y][x] = static_cast<uint8_t>(x < w / 2 ? rng() % 130 : rng() % 256);
        mask.get()[y][x] = static_cast<uint8_t>(x % 120);
      }
    // In the small images this point lies outside: for 1 x 1 it is (-4, 3). It still counts, as
    // pixel (0, 0) is at squared distance 16 + 9 = 25, below 256.
    const int sx[] = {w - 5}, sy[] = {3};
    const int score = SegmentForeground(w, h, mask, disorder, {1, sx, sy}, r, limit);
    // Half of the full window, rounded down, also where the window is clipped. For r = 4 that is
    // 81 / 2 = 40, so 41 structured pixels are needed. For r = 30 it is 1860, more than the 680
    // pixels of the 17 x 40 image, which leaves only the disc.
    const int half = (2 * r + 1) * (2 * r + 1) / 2;
    int64_t sum = 0, count = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        int n = 0;
        for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
          for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx)
            n += disorder.get()[yy][xx] < limit;
        const bool fg = n > half || (sx[0] - x) * (sx[0] - x) + (sy[0] - y) * (sy[0] - y) < 256;
        ASSERT_EQ(Background(mask, x, y), !fg)
            << w << "x" << h << " r=" << r << " " << x << "," << y;
        ASSERT_EQ(mask.get()[y][x] & 127, x % 120) << "orientation bits kept";
        if (fg) sum += disorder.get()[y][x], ++count;
      }
    // The mean is truncated to an integer, and 255 stands for an empty foreground. The sum is
    // taken from disorder after the call, so the test also relies on that image being left
    // unchanged.
    EXPECT_EQ(score, count > 0 ? sum / count : 255) << w << "x" << h << " r=" << r;
  }
}

// Each row's marks against dx^2 + dy^2 < 256, with rows visited down the
// image, back up and in a jumbled order (each call must clear all the marks
// of the call before), points that overlap, sit on or beyond the border, and
// coordinates whose differences do not fit an int.
TEST(NearSingularPoints, MarksEveryRowInAnyOrder) {
  const int w = 50, h = 60;
  // The pairs (10, 10) and (14, 12) have overlapping discs. The point (-20, 30) is at least 20
  // columns away from the image and must mark nothing.
  const int sx[] = {10, 14, 0, 49, 30, -20, INT_MAX, 5, 25};
  const int sy[] = {10, 12, 59, 0, 40, 30, 5, INT_MIN, INT_MAX};
  const int n = 9;
  NearSingularPoints near(w, {n, sx, sy});
  std::vector<int> order;
  for (int y = 0; y < h; ++y) order.push_back(y);
  // Row 59 ends the way down and starts the way up, so the same row is also requested twice in
  // succession.
  for (int y = h - 1; y >= 0; --y) order.push_back(y);
  std::mt19937 rng(5);
  for (int i = 0; i < 2 * h; ++i) order.push_back(static_cast<int>(rng() % h));
  for (int y : order) {
    const uint8_t* row = near.Row(y);
    for (int x = 0; x < w; ++x) {
      bool close = false;
      for (int k = 0; k < n; ++k) {
        // Widening before the subtraction matters: INT_MIN - y would overflow an int, whereas the
        // squares of these differences and their sum still fit in 64 bits.
        const int64_t dx = int64_t{sx[k]} - x, dy = int64_t{sy[k]} - y;
        close = close || dx * dx + dy * dy < 256;
      }
      ASSERT_EQ(row[x], close ? 1 : 0) << x << "," << y;
    }
  }
}

TEST(SegmentForeground, AllStructuredLeavesCornerPatches) {
  const int w = 80, h = 60;
  ScopedRowImage disorder = Filled(w, h, 0), mask(w, h);
  // The window is 33 x 33 = 1089 pixels, so more than 544 must be structured. A score of 0 is the
  // mean of a real foreground; an empty one would give 255.
  EXPECT_EQ(SegmentForeground(w, h, mask, disorder, {0, nullptr, nullptr}, 16, 196), 0);
  EXPECT_TRUE(Background(mask, 6, 6)) << "23 x 23 = 529 pixels";
  EXPECT_FALSE(Background(mask, 6, 7)) << "23 x 24 = 552 pixels";
  EXPECT_FALSE(Background(mask, 7, 6));
  EXPECT_TRUE(Background(mask, w - 7, h - 7));
  EXPECT_FALSE(Background(mask, 0, 30)) << "an edge pixel sees 561 > 544";
  // On an edge, 545 of the 561 pixels must be structured: 16 unstructured
  // pixels in the window still pass, 17 do not.
  for (int extra : {16, 17}) {
    ScopedRowImage d = Filled(w, h, 0), m(w, h);
    // The unstructured pixels fill column 1 from row 20 to at most row 36. All of them lie in the
    // window of the probe (0, 30), which spans columns 0 to 16 and rows 14 to 46.
    for (int k = 0; k < extra; ++k) d.get()[20 + k][1] = 255;
    SegmentForeground(w, h, m, d, {0, nullptr, nullptr}, 16, 196);
    EXPECT_EQ(Background(m, 0, 30), extra == 17) << extra;
  }
}

TEST(SegmentForeground, SingularDiscsAndLimits) {
  const int w = 70, h = 70;
  const int sx[] = {35}, sy[] = {35};
  struct Case {
    int fill, limit, singular, score;
    const char* why;
  } cases[] = {
      {255, 196, 0, 255, "uniform image: all background"},
      {40, 0, 0, 255, "limit 0: nothing structured"},
      {40, 0, 1, 40, "limit 0: only the disc around the singular point"},
  };
  for (const Case& c : cases) {
    ScopedRowImage disorder = Filled(w, h, c.fill), mask(w, h);
    // The arrays are passed each time, but with a count of 0 their point must have no effect.
    EXPECT_EQ(SegmentForeground(w, h, mask, disorder, {c.singular, sx, sy}, 16, c.limit), c.score)
        << c.why;
    EXPECT_EQ(Background(mask, 35, 35), c.singular == 0) << c.why;
    // Fifteen rows below the point the squared distance is 225, still under 256.
    EXPECT_EQ(Background(mask, 35, 35 + 15), c.singular == 0) << c.why;
    EXPECT_TRUE(Background(mask, 35, 35 + 16)) << "distance 16 exactly: no exemption";
    EXPECT_TRUE(Background(mask, 0, 0));
  }
}

TEST(ForegroundPercent, BorderNeverCountsButDivides) {
  ScopedRowImage mask(10, 10);
  EXPECT_EQ(ForegroundPercent(10, 10, mask), 64) << "8 x 8 of 100";
  // This flags ten pixels, but the two at the ends were not counted before, so the percentage
  // drops by 8.
  for (int x = 0; x < 10; ++x) mask.get()[5][x] = 128;
  EXPECT_EQ(ForegroundPercent(10, 10, mask), 56);
  // Rows or columns too few for an inner pixel: none counts.
  for (const int side : {1, 2}) {
    ScopedRowImage narrow(side, 10), flat(10, side);
    EXPECT_EQ(ForegroundPercent(side, 10, narrow), 0) << side << " columns";
    EXPECT_EQ(ForegroundPercent(10, side, flat), 0) << side << " rows";
  }
}

TEST(GrowForeground, DilatesBySquare) {
  const int w = 30, h = 20;
  // Every pixel is background with orientation 33. With nothing to grow from, the first call must
  // leave all bytes alone.
  ScopedRowImage mask = Filled(w, h, 128 | 33);
  GrowForeground(w, h, mask, 5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) ASSERT_EQ(mask.get()[y][x], 128 | 33) << "no foreground stays none";

  // Writing 7 without bit 7 turns this pixel into foreground. Its 11 x 11 square is cut off at the
  // top of the image, and that of the next pixel at the left and the bottom.
  mask.get()[3][20] = 7;  // a single foreground pixel near the top
  mask.get()[15][2] = 9;
  GrowForeground(w, h, mask, 5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool near = (std::abs(x - 20) <= 5 && std::abs(y - 3) <= 5) ||
                        (std::abs(x - 2) <= 5 && std::abs(y - 15) <= 5);
      ASSERT_EQ(Background(mask, x, y), !near) << x << "," << y;
    }
  EXPECT_EQ(mask.get()[3][20], 7) << "orientation bits kept";
  // This pixel became foreground by growing, three rows above the seed. It keeps its own
  // orientation 33 and does not take over the 7.
  EXPECT_EQ(mask.get()[0][20] & 127, 33);
}

// X after FillForegroundHoles: 255 exactly on background 4-connected to the
// border through background.
std::vector<std::vector<int>> SlowOutside(const std::vector<std::vector<int>>& bg) {
  // Reading bg[0] requires at least one row.
  const int h = static_cast<int>(bg.size()), w = static_cast<int>(bg[0].size());
  std::vector<std::vector<int>> out(h, std::vector<int>(w, 0));
  std::vector<std::pair<int, int>> stack;
  // Each background pixel on the border is a seed. Pixels are marked when pushed, here and in the
  // loop below, so none enters the stack twice and the fill ends.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (bg[y][x] && (x == 0 || y == 0 || x == w - 1 || y == h - 1))
        out[y][x] = 255, stack.push_back({x, y});
  while (!stack.empty()) {
    auto [x, y] = stack.back();
    stack.pop_back();
    const int n[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
    for (auto& p : n)
      if (p[0] >= 0 && p[1] >= 0 && p[0] < w && p[1] < h && bg[p[1]][p[0]] && !out[p[1]][p[0]])
        out[p[1]][p[0]] = 255, stack.push_back({p[0], p[1]});
  }
  return out;
}

TEST(FillForegroundHoles, MatchesFloodFill) {
  std::mt19937 rng(31);
  // The first three sizes consist of border pixels only, so no background can be enclosed there; 3
  // x 3 has a single inner pixel.
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {2, 6}, {6, 2}, {3, 3}, {25, 19}, {60, 41}};
  for (const Size& s : sizes) {
    for (int density : {30, 50, 62, 80}) {
      std::vector<std::vector<int>> bg(s.h, std::vector<int>(s.w));
      ScopedRowImage x(s.w, s.h);
      for (int y = 0; y < s.h; ++y)
        for (int k = 0; k < s.w; ++k) {
          // The pattern is kept apart from x because the call overwrites x with its result. The
          // random low bits must not influence that result.
          bg[y][k] = static_cast<int>(rng() % 100) < density;
          x.get()[y][k] = static_cast<uint8_t>((bg[y][k] ? 128 : 0) | (rng() % 120));
        }
      FillForegroundHoles(s.w, s.h, x);
      const auto want = SlowOutside(bg);
      for (int y = 0; y < s.h; ++y)
        for (int k = 0; k < s.w; ++k) ASSERT_EQ(x.get()[y][k], want[y][k]) << s.w << "x" << s.h;
    }
  }
}

TEST(FillForegroundHoles, Shapes) {
  // '#' background, '.' foreground. The 2 x 2 hole is enclosed; the pixel at
  // row 5, column 8 touches the border background only diagonally.
  const char* rows[] = {
      "##########",  //
      "#........#",  //
      "#.##.....#",  //
      "#.##.....#",  //
      "#........#",  //
      "#.......#.",  //
      "########.#",  //
  };
  const int w = 10, h = 7;
  ScopedRowImage x(w, h);
  // The conditional binds more loosely than the bitwise or, so a dot gives 5 and a hash gives 128
  // | 5 = 133.
  for (int y = 0; y < h; ++y)
    for (int k = 0; k < w; ++k) x.get()[y][k] = rows[y][k] == '.' ? 5 : 128 | 5;
  FillForegroundHoles(w, h, x);
  struct Probe {
    int row, col, want;
    const char* why;
  } probes[] = {
      {2, 2, 0, "enclosed hole"},    {3, 3, 0, "enclosed hole"},
      {5, 8, 0, "diagonal contact"}, {1, 1, 0, "foreground"},
      {0, 0, 255, "border"},         {3, 0, 255, "column 0 seeds like every edge"},
      {6, 9, 255, "border"},         {4, 9, 255, "border"},
  };
  // The background pixel at row 6, column 9 has foreground above it and to its left, so it can
  // become 255 only by being a seed itself.
  for (const Probe& p : probes) EXPECT_EQ(x.get()[p.row][p.col], p.want) << p.why;
}

}  // namespace
}  // namespace vamor
