/*
 * Checks how four directional sums become an orientation and a disorder, and how a sliding window
 * produces such sums for an image row by row. The estimator gets hand-picked sums with exact
 * answers, then random sums for which only the output ranges are checked. The window is compared
 * with SlowWindow, which adds the same per-pixel terms from scratch. A last test zeroes each
 * source row after its delivery and compares with an untouched copy.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/row_image.h"
#include "flow/flow.h"

namespace vamor {
namespace {

// Orientation runs in 120 steps per half turn: 0 is horizontal, 60 vertical, and 127 means no
// orientation. Four equal sums give 127 with disorder 255, whether they are all 50 or all 0.
TEST(EstimateLocalOrientation, TableOfCases) {
  struct Case {
    int64_t vh, vf, vv, vr;
    int orientation, disorder;
    const char* why;
  } cases[] = {
      {100, 71, 0, 71, 60, 0, "vertical ridges; sector 75 ties and loses to 45"},
      {0, 71, 100, 71, 0, 0, "horizontal ridges; 120 is reported as 0"},
      {100, 0, 100, 142, 30, 0, "falling diagonal; sector 15 ties and loses to 45"},
      {80, 40, 20, 60, 55, 28, "between sampled directions, with correction"},
      {60, 20, 40, 80, 35, 28, "mirror of the previous case"},
      {30, 30, 30, 60, 30, 127, "weak structure"},
      {10, 0, 0, 10, 45, 0, "correction larger than the smaller bound"},
      {50, 50, 50, 50, 127, 255, "all equal: no orientation"},
      {0, 0, 0, 0, 127, 255, "flat neighbourhood"},
      {0, 10, 100, 50, 5, 0, "sector 15, orientation just above 0"},
  };
  for (const Case& c : cases) {
    const LocalOrientation e = EstimateLocalOrientation(c.vh, c.vf, c.vv, c.vr);
    EXPECT_EQ(e.orientation, c.orientation) << c.why;
    EXPECT_EQ(e.disorder, c.disorder) << c.why;
    EXPECT_EQ(e.vmax, std::max(std::max(c.vh, c.vf), std::max(c.vv, c.vr))) << c.why;
  }
}

TEST(EstimateLocalOrientation, RangesOnRandomInputs) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int64_t> value(0, 2000000000LL);
  for (int i = 0; i < 20000; ++i) {
    // C++ leaves the order of these four draws open, so inputs may differ between compilers; that
    // does not matter while only ranges are checked. The two remainders set sums below 300 and
    // below 5 against sums of up to 2000000000.
    const LocalOrientation e =
        EstimateLocalOrientation(value(rng), value(rng) % 300, value(rng), value(rng) % 5);
    EXPECT_TRUE((e.orientation >= 0 && e.orientation < 120) || e.orientation == 127);
    EXPECT_GE(e.disorder, 0);
    EXPECT_LE(e.disorder, 255);
  }
}

// Direct definition: sum the terms of every interior pixel of the clipped window.
DirectionalSums SlowWindow(int width, int height, const RowImage img, int x, int y, int r,
                           bool squared) {
  // Border pixels contribute no terms. With width 9, x = 0 and r = 2 the columns added are 1 and
  // 2; an image under 3 pixels wide or high gives four zeros.
  DirectionalSums s{0, 0, 0, 0};
  for (int yy = std::max(1, y - r); yy <= std::min(height - 2, y + r); ++yy) {
    for (int xx = std::max(1, x - r); xx <= std::min(width - 2, x + r); ++xx) {
      const DirectionalSums t = PixelDirectionalSums(img, xx, yy, squared);
      s.h += t.h, s.f += t.f, s.v += t.v, s.r += t.r;
    }
  }
  return s;
}

TEST(SlidingDirectionalWindow, MatchesDirectDefinitionOnRandomImages) {
  std::mt19937 rng(11);
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {2, 7}, {7, 2}, {3, 3}, {9, 5}, {17, 23}, {40, 31}};
  for (const Size& sz : sizes) {
    ScopedRowImage img(sz.w, sz.h);
    for (int y = 0; y < sz.h; ++y)
      for (int x = 0; x < sz.w; ++x) img.get()[y][x] = static_cast<uint8_t>(rng());
    // Radius 40 makes the window cover the whole interior of even the largest image, 40 x 31, from
    // any pixel.
    for (int r : {0, 1, 2, 5, 12, 40}) {
      for (bool squared : {false, true}) {
        SlidingDirectionalWindow window(sz.w, sz.h, img, r, squared);
        std::vector<DirectionalSums> row(static_cast<size_t>(sz.w));
        int expectedY = 0, y = -1;
        while (window.NextRow(&y, row.data())) {
          ASSERT_EQ(y, expectedY++);
          for (int x = 0; x < sz.w; ++x) {
            const DirectionalSums s = SlowWindow(sz.w, sz.h, img, x, y, r, squared);
            ASSERT_EQ(row[x].h, s.h) << sz.w << "x" << sz.h << " r=" << r << " " << x << "," << y;
            ASSERT_EQ(row[x].f, s.f);
            ASSERT_EQ(row[x].v, s.v);
            ASSERT_EQ(row[x].r, s.r);
          }
        }
        // The loop alone would also pass if the window stopped early, so the number of delivered
        // rows is checked too.
        EXPECT_EQ(expectedY, sz.h);
      }
    }
  }
}

// A caller may overwrite each source row as soon as it is delivered, and may
// read the ring copies of rows y-R-2..y+R+1 (for its own line filters).
TEST(SlidingDirectionalWindow, SourceRowsMayBeOverwrittenAndRingKeepsCopies) {
  const int w = 21, h = 30, r = 3;
  std::mt19937 rng(5);
  ScopedRowImage img(w, h), copy(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.get()[y][x] = copy.get()[y][x] = static_cast<uint8_t>(rng());
  SlidingDirectionalWindow window(w, h, img, r, false);
  std::vector<DirectionalSums> row(w);
  int y;
  while (window.NextRow(&y, row.data())) {
    for (int x = 0; x < w; ++x) {
      const DirectionalSums s = SlowWindow(w, h, copy, x, y, r, false);
      ASSERT_EQ(row[x].h + row[x].f + row[x].v + row[x].r, s.h + s.f + s.v + s.r);
    }
    for (int k = std::max(0, y - r - 2); k <= std::min(h - 1, y + r + 1); ++k)
      for (int x = 0; x < w; ++x) ASSERT_EQ(window.RingRow(k)[x], copy.get()[k][x]);
    // Row y still belongs to later windows: row 10 is needed up to the window of row 13.
    // Re-reading it from the source would now yield zeros and break the comparison with copy.
    for (int x = 0; x < w; ++x) img.get()[y][x] = 0;
  }
}

}  // namespace
}  // namespace vamor
