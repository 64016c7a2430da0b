/*
 * Checks the block-level flow analysis stage by stage: the orientation and disorder of 16 x 16
 * pixel blocks, the rejection of unreliable blocks, and the search for singular points by the
 * turning of the flow around a block. The first stage is compared with a slow direct computation,
 * the later ones with small made grids whose answers can be worked out by hand. Orientations run
 * from 0 to 119 for half a turn, 127 means no orientation and 255 a rejected block.
 */
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/angles.h"
#include "core/row_image.h"
#include "flow/flow.h"

namespace vamor {
namespace {

ScopedRowImage Filled(int w, int h, int (*grey)(int x, int y)) {
  ScopedRowImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.get()[y][x] = static_cast<uint8_t>(grey(x, y));
  return img;
}

// A triangular wave of period 8. The mask wraps the argument, so t = 9 gives entry 1, which is 64.
int Wave(int t) {
  static const int kWave[8] = {0, 64, 128, 192, 255, 192, 128, 64};
  return kWave[t & 7];
}

TEST(BlockOrientation, MatchesDirectDefinitionOnRandomAndExtremeImages) {
  std::mt19937 rng(21);
  struct Size {
    int w, h;
  } sizes[] = {{16, 16}, {40, 16}, {16, 71}, {70, 53}, {100, 90}};
  // Random greys, and 0/255 patterns whose terms are all 510 or 0: a
  // checkerboard (largest h and v sums) and columns (largest h, f and r),
  // the largest window sums the block field's 32-bit arithmetic must hold.
  for (int pattern = 0; pattern < 3; ++pattern)
    for (const Size& s : sizes) {
      // The fixed seed above makes the random greys, which lie between 100 and 139, the same on
      // each run.
      ScopedRowImage img(s.w, s.h);
      for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
          const int bit = pattern == 1 ? (x + y) & 1 : x & 1;
          img.get()[y][x] = static_cast<uint8_t>(pattern == 0 ? rng() % 40 + 100 : 255 * bit);
        }
      }
      int cols, rows;
      BlockGridSize(s.w, s.h, &cols, &rows);
      ScopedRowImage orientation(cols, rows), disorder(cols, rows);
      const int flatLevel = 4;
      EstimateBlockOrientation(s.w, s.h, img, cols, rows, orientation, disorder, flatLevel);
      for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) {
          // The reference sums the terms over the block and its neighbours, clipped at the grid's
          // edge, so n is 4 in a corner, 6 on an edge and 9 inside, provided the grid is at least
          // two blocks each way.
          DirectionalSums t{0, 0, 0, 0};
          int64_t n = 0;
          for (int bi = std::max(0, i - 1); bi <= std::min(rows - 1, i + 1); ++bi) {
            for (int bj = std::max(0, j - 1); bj <= std::min(cols - 1, j + 1); ++bj) {
              ++n;
              // The outermost pixel rows and columns of the image are left out: in a 16 x 16
              // image, x and y run from 1 to 14.
              for (int y = std::max(16 * bi, 1); y <= std::min(16 * bi + 15, s.h - 2); ++y) {
                for (int x = std::max(16 * bj, 1); x <= std::min(16 * bj + 15, s.w - 2); ++x) {
                  const DirectionalSums p = PixelDirectionalSums(img, x, y, false);
                  t.h += p.h, t.f += p.f, t.v += p.v, t.r += p.r;
                }
              }
            }
          }
          // The sums are divided by the number of blocks, not pixels. The factor 71 is applied
          // before the integer division; dividing first would round differently and break the
          // exact comparison.
          const LocalOrientation e = EstimateLocalOrientation(t.h / n, 71 * t.f / (100 * n),
                                                              t.v / n, 71 * t.r / (100 * n));
          ASSERT_EQ(orientation.get()[i][j], e.orientation)
              << s.w << "x" << s.h << " " << i << "," << j;
          // A window whose strongest response is at most 512 * 4 = 2048 counts as flat and gets
          // disorder 255, while its orientation is kept as computed.
          ASSERT_EQ(disorder.get()[i][j], e.vmax <= 512 * flatLevel ? 255 : e.disorder);
        }
      }
    }
}

TEST(BlockOrientation, StripesUniformAndFlatness) {
  struct Case {
    int (*grey)(int, int);
    int orientation, disorder;
    const char* why;
  } cases[] = {
      {[](int x, int) { return Wave(x); }, 60, 0, "grey depends on x alone: vertical ridges"},
      {[](int, int y) { return Wave(y); }, 0, 0, "grey depends on y alone: horizontal ridges"},
      {[](int, int) { return 90; }, 127, 255, "uniform: no orientation, flat"},
      {[](int x, int) { return (x & 4) ? 101 : 100; }, 60, 255,
       "weak stripes: orientation kept, flat"},
  };
  for (const Case& c : cases) {
    ScopedRowImage img = Filled(100, 84, c.grey);
    // 100 / 16 = 6 columns and 84 / 16 = 5 rows; the pixels left over do not form a block.
    ScopedRowImage orientation(6, 5), disorder(6, 5);
    EstimateBlockOrientation(100, 84, img, 6, 5, orientation, disorder, 17);
    for (int i = 0; i < 5; ++i) {
      for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(orientation.get()[i][j], c.orientation) << c.why;
        EXPECT_EQ(disorder.get()[i][j], c.disorder) << c.why;
      }
    }
  }
}

// Runs the rejection on a grid of reliable blocks (disorder 30, orientation
// `orientation`) after making the listed blocks unclear (disorder 255).
int RejectOne(int cols, int rows, int limit, std::vector<std::pair<int, int>> unclear, int i, int j,
              int orientation = 42) {
  // The result is the orientation of block (i, j) after the rejection: 255 if it was rejected,
  // otherwise the value filled in here.
  ScopedRowImage o(cols, rows), d(cols, rows);
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c)
      o.get()[r][c] = static_cast<uint8_t>(orientation), d.get()[r][c] = 30;
  for (auto [r, c] : unclear) d.get()[r][c] = 255;
  RejectUnreliableBlocks(cols, rows, o, d, limit);
  return o.get()[i][j];
}

// A block stays if at least 5 blocks of its 3 x 3 neighbourhood, itself included, have a disorder
// strictly below the limit. On the edge, 6 blocks with 2 unclear leave 4, so the block is
// rejected; a corner has only 4 to begin with. Its own disorder does not decide alone.
TEST(RejectUnreliableBlocks, NeighbourhoodCounts) {
  struct Case {
    int cols, rows, limit;
    std::vector<std::pair<int, int>> unclear;
    int i, j, want;
    const char* why;
  } cases[] = {
      {5, 4, 207, {}, 0, 0, 255, "a corner sees only 4 blocks"},
      {5, 4, 207, {}, 0, 2, 42, "an edge block with 6 of 6"},
      {5, 4, 207, {{0, 1}}, 0, 2, 42, "an edge block with 5 of 6"},
      {5, 4, 207, {{0, 1}, {1, 1}}, 0, 2, 255, "an edge block with 4 of 6"},
      {5, 4, 207, {{0, 1}, {0, 2}, {0, 3}, {1, 1}}, 1, 2, 42, "inside with 5 of 9, itself unclear"},
      {5, 4, 207, {{0, 1}, {0, 2}, {0, 3}, {1, 1}, {2, 3}}, 1, 2, 255, "inside with 4 of 9"},
      {5, 4, 255, {{0, 1}, {1, 1}}, 0, 2, 255, "disorder 255 is never below the limit"},
      {5, 4, 0, {}, 1, 2, 255, "limit 0: no block is reliable"},
      {5, 1, 207, {}, 0, 2, 255, "a grid one block high"},
      {1, 5, 207, {}, 2, 0, 255, "a grid one block wide"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RejectOne(c.cols, c.rows, c.limit, c.unclear, c.i, c.j), c.want) << c.why;
  }
  EXPECT_EQ(RejectOne(5, 4, 207, {}, 1, 2, 127), 127) << "no orientation, but reliable around";
}

// The index counts half turns of the flow along the ring. In the first case each of the 8 steps is
// +15, with 105 to 0 taken as 105 to 120, so the sum is 120 and the index 1. A step of 60 could be
// a turn either way.
TEST(PoincareIndex, RingCases) {
  struct Case {
    std::vector<int> ring;
    int index;
    const char* why;
  } cases[] = {
      {{75, 90, 105, 0, 15, 30, 45, 60}, 1, "loop core around the block"},
      {{60, 45, 30, 15, 0, 105, 90, 75}, -1, "the same flow reversed: delta-like"},
      {{20, 20, 20, 20, 20, 20, 20, 20}, 0, "constant flow"},
      {{0, 60, 75, 90, 105, 0, 15, 30}, 0, "a right-angle step leaves the sense undecided"},
      {{60, 45, 127, 15, 0, 105, 90, 75}, -1, "127 enters as a number"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PoincareIndex(c.ring.data(), static_cast<int>(c.ring.size())), c.index) << c.why;
  }
}

// Orientation of block (i, j) in a field turning around block (cy, cx): a
// loop core (kind 1) turns half as fast as the radius, a delta (-1) the other
// way, circular flow (2) stays perpendicular to the radius.
int FieldAt(int kind, int i, int j, int cy, int cx) {
  // The centre has no direction to itself, so it gets a fixed value. DirAtan takes x before y,
  // hence column before row.
  if (i == cy && j == cx) return 0;
  const int d = DirAtan(cx, cy, j, i);
  if (kind == 1) return d / 2;
  // Directions run from 0 to 239 for a full turn. At d = 0 the half is 120, which the remainder
  // brings back to 0.
  if (kind == -1) return ((240 - d) / 2) % 120;
  return (d + 60) % 120;
}

TEST(FindSingularCandidates, FieldsAroundOneBlock) {
  struct Case {
    int kind, index;
    bool rejectRingCell;
    const char* why;
  } cases[] = {
      {1, 1, false, "loop core"},
      {-1, -1, false, "delta"},
      {2, 2, false, "circular flow gives 2 on both rings"},
      {1, 0, true, "a rejected ring cell hides the centre"},
  };
  for (const Case& c : cases) {
    ScopedRowImage field(9, 9);
    for (int i = 0; i < 9; ++i)
      for (int j = 0; j < 9; ++j)
        field.get()[i][j] = static_cast<uint8_t>(FieldAt(c.kind, i, j, 4, 4));
    field.get()[4][4] = 255;  // the tested block itself is not examined
    // Block (2, 5) is two rows above the centre, so it lies on the outer ring of 5 x 5 blocks and
    // not on the inner one.
    if (c.rejectRingCell) field.get()[2][5] = 255;
    SingularCandidates found;
    // A stale count shows that the search resets the list and does not append to it.
    found.count = 99;
    FindSingularCandidates(9, 9, field, &found);
    int atCentre = 0;
    for (int k = 0; k < found.count; ++k) {
      EXPECT_NE(found.index[k], 0);
      if (found.row[k] == 4 && found.column[k] == 4) atCentre = found.index[k];
      // The outer ring needs two blocks on each side, so in a grid of 9 only rows and columns 2 to
      // 6 can be examined.
      EXPECT_GE(found.row[k], 2);
      EXPECT_LE(found.row[k], 6);
      EXPECT_GE(found.column[k], 2);
      EXPECT_LE(found.column[k], 6);
    }
    EXPECT_EQ(atCentre, c.index) << c.why;
  }
  ScopedRowImage small(4, 9);
  SingularCandidates found;
  FindSingularCandidates(4, 9, small, &found);
  EXPECT_EQ(found.count, 0) << "fewer than 5 block columns";
}

TEST(FindSingularCandidates, ListHoldsAtMost64) {
  // 10 x 10 tiles of 5 x 5 blocks, each with a loop core at its centre.
  ScopedRowImage field(50, 50);
  // A tile is as large as the outer ring, so the rings around its centre stay within the tile.
  // That gives 100 cores, more than the list can hold.
  for (int i = 0; i < 50; ++i)
    for (int j = 0; j < 50; ++j)
      field.get()[i][j] = static_cast<uint8_t>(FieldAt(1, i % 5, j % 5, 2, 2));
  SingularCandidates found;
  FindSingularCandidates(50, 50, field, &found);
  ASSERT_EQ(found.count, 64);
  // Strictly rising positions also rule out a block listed twice.
  for (int k = 1; k < 64; ++k) {
    EXPECT_TRUE(found.row[k] > found.row[k - 1] ||
                (found.row[k] == found.row[k - 1] && found.column[k] > found.column[k - 1]))
        << "listed in scan order";
  }
}

}  // namespace
}  // namespace vamor
