#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/angles.h"
#include "core/feature_set.h"
#include "core/line_walk.h"
#include "core/row_image.h"
#include "flow/flow.h"

namespace vamor {
namespace {

ScopedRowImage Orientations(int w, int h, int value) {
  ScopedRowImage mask(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask.get()[y][x] = static_cast<uint8_t>(value);
  return mask;
}

TEST(SingularStrength, Cases) {
  ScopedRowImage mask = Orientations(9, 9, 10);
  EXPECT_EQ(SingularStrength(9, 9, mask, 4, 4), 0) << "parallel flow";
  mask.get()[4][4] = 127;
  EXPECT_EQ(SingularStrength(9, 9, mask, 4, 4), 0) << "no orientation at the centre";
  mask.get()[4][4] = 0;
  EXPECT_EQ(SingularStrength(9, 9, mask, 4, 4), 24 * 10);
  mask.get()[2][2] = 127;
  mask.get()[6][6] = 110;  // 110 and 0 differ by 10 across the wrap
  mask.get()[2][6] = 60;
  mask.get()[1][1] = 60;  // outside the 5 x 5 square
  EXPECT_EQ(SingularStrength(9, 9, mask, 4, 4), 21 * 10 + 10 + 60);
}

// The row form (vector groups of sixteen where the neighbourhoods lie inside
// the image) against the pixel one, on every byte value: bit 7 set, 127 and
// the values 120..126 that no flow field writes but the rule still defines.
TEST(SingularStrength, RowEqualsPixelsOnAnyBytes) {
  const int w = 41, h = 9;
  ScopedRowImage mask(w, h);
  unsigned seed = 7;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int pick = static_cast<int>(seed >> 16) % 8;
      mask.get()[y][x] = static_cast<uint8_t>(pick == 0   ? 127
                                              : pick == 1 ? 120 + (seed >> 8) % 7
                                              : pick == 2 ? 128 + (seed >> 8) % 120
                                                          : (seed >> 8) % 120);
    }
  int32_t strength[w];
  for (int y = 0; y < h; ++y)
    for (int n : {1, 15, 16, 17, 33, w})
      for (int x = 0; x + n <= w; x += 3) {
        SingularStrengthRow(w, h, mask, y, x, n, strength);
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(strength[i], SingularStrength(w, h, mask, y, x + i)) << x + i << "," << y;
      }
}

// Pixel field of a loop core centred on (cx, cy): the orientation turns half
// as fast as the radius around it.
ScopedRowImage CoreField(int w, int h, int cx, int cy) {
  ScopedRowImage mask(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) mask.get()[y][x] = static_cast<uint8_t>(DirAtan(cx, cy, x, y) / 2);
  return mask;
}

struct Candidate {
  int column, row, index;
};

int Locate(const RowImage mask, int w, int h, const std::vector<Candidate>& list, FeatureSet* fs) {
  SingularCandidates c;
  c.count = static_cast<int>(list.size());
  for (int k = 0; k < c.count; ++k) {
    c.column[k] = list[k].column, c.row[k] = list[k].row, c.index[k] = list[k].index;
  }
  fs->singularCount = 77;
  LocateSingularPoints(w, h, mask, &c, fs);
  for (int k = 0; k < c.count; ++k) EXPECT_EQ(c.index[k], 0) << "every candidate is spent";
  return fs->singularCount;
}

TEST(LocateSingularPoints, Clusters) {
  const int w = 256, h = 256;
  ScopedRowImage flat = Orientations(w, h, 30);
  FeatureSet fs;
  struct Case {
    std::vector<Candidate> list;
    int points;
    const char* why;
  } cases[] = {
      {{}, 0, "no candidates"},
      {{{5, 5, 1}, {6, 5, 1}, {5, 6, 1}, {6, 6, 1}}, 1, "a 2 x 2 square of cores"},
      {{{5, 5, 1}, {8, 5, 1}}, 2, "three blocks apart"},
      {{{5, 5, 1}, {6, 6, -1}}, 0, "mixed indices: the cluster is dropped"},
      {{{5, 5, -1}, {6, 6, -1}, {9, 9, 2}}, 2, "a delta pair and a whorl"},
      {{{5, 5, 1}, {7, 7, 1}, {6, 6, 1}}, 1, "C joins through B, listed after it"},
      {{{5, 5, 1}, {6, 6, 1}, {7, 7, 1}}, 1, "C joins through B in the same pass"},
  };
  for (const Case& c : cases) EXPECT_EQ(Locate(flat, w, h, c.list, &fs), c.points) << c.why;

  // Equal strengths everywhere: the first pixel of the first member wins and
  // the refinement moves it only on a strictly higher score.
  Locate(flat, w, h, {{7, 5, 1}, {6, 5, 1}}, &fs);
  EXPECT_EQ(fs.singularX[0], 7 * 16);
  EXPECT_EQ(fs.singularY[0], 5 * 16);
  EXPECT_EQ(fs.singularType[0], 1);
}

TEST(LocateSingularPoints, PlacesTheCoreOfAField) {
  const int w = 256, h = 240;
  ScopedRowImage mask = CoreField(w, h, 101, 118);
  FeatureSet fs;
  // The candidate blocks lie beside the core; the refinement reaches it.
  ASSERT_EQ(Locate(mask, w, h, {{5, 6, 1}, {5, 7, 1}}, &fs), 1);
  EXPECT_NEAR(fs.singularX[0], 101, 1);
  EXPECT_NEAR(fs.singularY[0], 118, 1);
  EXPECT_EQ(fs.singularType[0], 1);
  EXPECT_EQ(fs.singularDir[0], SingularDirection(w, h, mask, fs.singularY[0], fs.singularX[0]));
}

// The direction's lines are defined with two separate accumulator tests
// (acc >= 50, then acc <= -50); the shared line walk, which they use, must
// visit the same pixels for every offset a ring point can have.
TEST(SingularDirection, LinesAreTheLineWalk) {
  for (int dy = -41; dy <= 41; ++dy) {
    for (int dx = -41; dx <= 41; ++dx) {
      std::vector<std::pair<int, int>> defined;
      const bool alongX = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
      const int major = alongX ? dx : dy;
      const int length = major < 0 ? -major : major;
      const int slope = length == 0 ? 0 : 100 * (alongX ? dy : dx) / length;
      int x = 0, y = 0, acc = 0;
      int* minor = alongX ? &y : &x;
      for (int i = 0; i < length; ++i) {
        defined.push_back({x, y});
        acc += slope;
        if (acc >= 50) acc -= 100, ++*minor;
        if (acc <= -50) acc += 100, --*minor;
        (alongX ? x : y) += major > 0 ? 1 : -1;
      }
      std::vector<std::pair<int, int>> walked;
      LineWalk walk;
      for (BeginLineWalk(0, 0, dx, dy, &walk); !LineWalkDone(walk); AdvanceLineWalk(&walk)) {
        walked.push_back({walk.x, walk.y});
      }
      ASSERT_EQ(walked, defined) << dx << " " << dy;
    }
  }
}

// The direction as its rule states it: every ring point's line walked from
// the point itself, against the function (which keeps the ring's lines as
// offsets) on random orientations, bytes with bit 7 and 127 included, for
// points inside, near every border and beyond the image.
int WalkedDirection(int w, int h, const RowImage mask, int y0, int x0) {
  int best = 120, result = 0;
  for (int y = y0 - 40; y <= y0 + 40; ++y)
    for (int x = x0 - 40; x <= x0 + 40; ++x) {
      const int r2 = (x0 - x) * (x0 - x) + (y0 - y) * (y0 - y) - 1600;
      if (r2 <= -40 || r2 >= 40) continue;
      const int d = DirAtan(x0, y0, x, y);
      const int o = d >= 120 ? d - 120 : d;
      int sum = 0, count = 0;
      LineWalk walk;
      for (BeginLineWalk(x, y, x0, y0, &walk); !LineWalkDone(walk); AdvanceLineWalk(&walk)) {
        if (walk.x < 0 || walk.x >= w || walk.y < 0 || walk.y >= h) continue;
        sum += OrientationDifference(mask[walk.y][walk.x] & 127, o), ++count;
      }
      const int mean = count > 0 ? sum / count : 60;
      if (mean < best) best = mean, result = d;
    }
  return result;
}

TEST(SingularDirection, EqualsTheWalkedRule) {
  const int w = 110, h = 95;
  ScopedRowImage mask(w, h);
  unsigned seed = 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int v = static_cast<int>(seed >> 16) % 140;
      // Mostly smooth flow, so that the means differ, with noise on top.
      mask.get()[y][x] = static_cast<uint8_t>(v >= 120 ? (v == 139 ? 127 : 128 + v - 120)
                                                       : ((x + 2 * y) / 3 + v / 12) % 120);
    }
  // The edges of the region where every line lies inside, and a grid over
  // the image and beyond it.
  std::vector<std::pair<int, int>> points = {{40, 40}, {69, 54}, {41, 39}, {70, 54}, {39, 54}};
  for (int y = -12; y < h + 12; y += 7)
    for (int x = -12; x < w + 12; x += 7) points.push_back({x, y});
  for (const auto& p : points) {
    ASSERT_EQ(SingularDirection(w, h, mask, p.second, p.first),
              WalkedDirection(w, h, mask, p.second, p.first))
        << p.first << "," << p.second;
  }
}

TEST(SingularDirection, RingAndLines) {
  const int w = 120, h = 100;
  // Horizontal flow everywhere: the ring points straight left and right have
  // mean 0; the left one comes first in scan order.
  ScopedRowImage horizontal = Orientations(w, h, 0);
  EXPECT_EQ(SingularDirection(w, h, horizontal, 50, 60), 120);

  // Ridges run radially only towards growing x: the result points there.
  ScopedRowImage band = Orientations(w, h, 60);
  for (int y = 47; y <= 53; ++y)
    for (int x = 60; x < w; ++x) band.get()[y][x] = 0;
  EXPECT_EQ(SingularDirection(w, h, band, 50, 60), 0);

  // Near the top border only the in-image part of each line counts: the
  // vertical line from above, mostly outside, has mean 0 and comes first.
  ScopedRowImage vertical = Orientations(w, h, 60);
  for (int x = 0; x < w; ++x) vertical.get()[3][x] = 50;
  EXPECT_EQ(SingularDirection(w, h, vertical, 2, 60), 180);
}

}  // namespace
}  // namespace vamor
