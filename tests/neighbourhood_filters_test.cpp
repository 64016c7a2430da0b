#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include "condition/condition.h"
#include "core/row_image.h"
#include "core/simd.h"
#include "simd_test_level.h"

namespace vamor {
namespace {

using Grid = std::vector<std::vector<int>>;

ScopedRowImage Make(const Grid& g) {
  const int h = static_cast<int>(g.size()), w = static_cast<int>(g[0].size());
  ScopedRowImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.get()[y][x] = static_cast<uint8_t>(g[y][x]);
  return img;
}

Grid Read(int w, int h, const RowImage img) {
  Grid g(h, std::vector<int>(w));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g[y][x] = img[y][x];
  return g;
}

Grid Random(int w, int h, std::mt19937& rng, int lo = 0, int hi = 255) {
  std::uniform_int_distribution<int> v(lo, hi);
  Grid g(h, std::vector<int>(w));
  for (auto& row : g)
    for (int& p : row) p = v(rng);
  return g;
}

// Direct definition: the clipped window's sum and pixel count.
void SlowWindow(const Grid& g, int x, int y, int r, long long* sum, int* n) {
  const int h = static_cast<int>(g.size()), w = static_cast<int>(g[0].size());
  const long long reach = r;  // y + r must not wrap for the widest radius
  *sum = 0, *n = 0;
  for (long long yy = std::max(0LL, y - reach); yy <= std::min(h - 1LL, y + reach); ++yy)
    for (long long xx = std::max(0LL, x - reach); xx <= std::min(w - 1LL, x + reach); ++xx)
      *sum += g[yy][xx], ++*n;
}

struct Size {
  int w, h;
};
const Size kSizes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 3}, {13, 17}, {40, 25}};

// At every level the machine offers, on the small sizes and on widths that
// end the rows' groups of 16 and 32 columns at several remainders.
class NeighbourhoodLevels : public ::testing::Test {
 protected:
  void TearDown() override { vamor::SetSimdLevelForTesting(vamor::TestSimdLevel()); }
};

TEST_F(NeighbourhoodLevels, MeansAndBinarisationMatchDirectDefinition) {
  using vamor::SimdLevel;
  std::mt19937 rng(3);
  std::vector<Size> sizes(std::begin(kSizes), std::end(kSizes));
  sizes.insert(sizes.end(), {{77, 4}, {110, 3}});
  for (SimdLevel level : {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512})
    for (const Size& s : sizes) {
      if (vamor::SetSimdLevelForTesting(level) != level) continue;
      SCOPED_TRACE(static_cast<int>(level));
      // Every small radius (16-bit window sums) and some wide ones; bright
      // pixels bring the sums near their largest, where a division by
      // multiplication would first go wrong. INT_MAX is the widest radius a
      // parameter can ask for: its window width 2r + 1 does not fit an int.
      for (int r : {0, 1, 2, 3, 4, 5, 6, 7, 8, 30, 1000000000, INT_MAX}) {
        for (int darkest : {0, 240}) {
          const Grid g = Random(s.w, s.h, rng, darkest);
          ScopedRowImage mean = Make(g), bin = Make(g);
          BoxMean(s.w, s.h, mean, r);
          BinarizeLocalMean(s.w, s.h, bin, r);
          for (int y = 0; y < s.h; ++y) {
            for (int x = 0; x < s.w; ++x) {
              long long sum;
              int n;
              SlowWindow(g, x, y, r, &sum, &n);
              ASSERT_EQ(mean.get()[y][x], sum / n) << s.w << "x" << s.h << " r=" << r;
              ASSERT_EQ(bin.get()[y][x], g[y][x] >= sum / n ? 255 : 0) << s.w << "x" << s.h;
            }
          }
          if (r == 1) {
            ScopedRowImage m3 = Make(g);
            Mean3x3(s.w, s.h, m3);
            EXPECT_EQ(Read(s.w, s.h, m3), Read(s.w, s.h, mean));
          }
        }
      }
    }
}

TEST(NeighbourhoodFilters, MeanCases) {
  ScopedRowImage tiny = Make({{0, 255}, {255, 255}});
  Mean3x3(2, 2, tiny);
  EXPECT_EQ(Read(2, 2, tiny), (Grid{{191, 191}, {191, 191}})) << "765 / 4 everywhere";

  // One dark pixel in a corner: the corner divides by 4, its edge neighbour by 6.
  Grid g(5, std::vector<int>(5, 240));
  g[0][0] = 0;
  ScopedRowImage img = Make(g);
  Mean3x3(5, 5, img);
  EXPECT_EQ(img.get()[0][0], 720 / 4);
  EXPECT_EQ(img.get()[0][1], 1200 / 6);
  EXPECT_EQ(img.get()[1][1], 1920 / 9);

  ScopedRowImage flat = Make(Grid(4, std::vector<int>(6, 77)));
  BinarizeLocalMean(6, 4, flat, 5);
  EXPECT_EQ(Read(6, 4, flat), Grid(4, std::vector<int>(6, 255))) << "a uniform image is all white";
}

int SlowStretch(int m, int d, int v) {
  const int low = std::max(0, m - d), high = std::min(255, m + d);
  if (low == high) return v;
  if (v <= low) return 0;
  if (v >= high) return 255;
  return (v - low) * 255 / (high - low);
}

TEST(NeighbourhoodFilters, NormalizeContrastMatchesDirectDefinition) {
  std::mt19937 rng(9);
  for (const Size& s : kSizes) {
    for (int r : {0, 1, 3, 128}) {
      const Grid src = Random(s.w, s.h, rng);
      const Grid tgt = Random(s.w, s.h, rng, 60, 200);
      Grid dev(s.h, std::vector<int>(s.w));
      for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) dev[y][x] = std::abs(tgt[y][x] - src[y][x]);
      ScopedRowImage source = Make(src), target = Make(tgt);
      NormalizeContrast(s.w, s.h, source, target, r);
      EXPECT_EQ(Read(s.w, s.h, source), src) << "source is only read";
      for (int y = 0; y < s.h; ++y) {
        for (int x = 0; x < s.w; ++x) {
          long long sum;
          int n;
          SlowWindow(dev, x, y, r, &sum, &n);
          ASSERT_EQ(target.get()[y][x],
                    SlowStretch(tgt[y][x], static_cast<int>(sum / n), src[y][x]));
        }
      }
    }
  }
}

// Every pixel value against every mean and deviation, a whole row per pair,
// at every level the machine offers; the row of 256 and one of 245 from
// value 11 end the groups at different remainders.
class StretchRowLevels : public ::testing::Test {
 protected:
  void TearDown() override { vamor::SetSimdLevelForTesting(vamor::TestSimdLevel()); }
};

TEST_F(StretchRowLevels, EqualsDirectDefinitionEverywhere) {
  using vamor::SimdLevel;
  std::vector<uint8_t> source(256), mean(256), deviation(256), out(256), tail(256);
  for (int v = 0; v < 256; ++v) source[v] = static_cast<uint8_t>(v);
  for (SimdLevel level : {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    if (vamor::SetSimdLevelForTesting(level) != level) continue;
    for (int m = 0; m < 256; ++m) {
      for (int d = 0; d < 256; ++d) {
        std::fill(mean.begin(), mean.end(), static_cast<uint8_t>(m));
        std::fill(deviation.begin(), deviation.end(), static_cast<uint8_t>(d));
        StretchRow(256, source.data(), mean.data(), deviation.data(), out.data());
        std::fill(tail.begin(), tail.end(), 7);
        StretchRow(245, source.data() + 11, mean.data(), deviation.data(), tail.data());
        for (int v = 0; v < 256; ++v) {
          ASSERT_EQ(out[v], SlowStretch(m, d, v))
              << m << " " << d << " " << v << " level " << static_cast<int>(level);
        }
        for (int v = 11; v < 256; ++v) ASSERT_EQ(tail[v - 11], out[v]) << m << " " << d << " " << v;
        ASSERT_EQ(tail[245], 7) << "nothing beyond the row is written";
      }
    }
  }
}

TEST(NeighbourhoodFilters, NormalizeContrastCases) {
  // A single-pixel window: d is the pixel's own deviation |m - v|.
  struct Case {
    int m, v, want;
  } cases[] = {{100, 120, 255}, {100, 80, 0}, {100, 100, 100}};
  for (const Case& c : cases) {
    ScopedRowImage source = Make({{c.v}}), target = Make({{c.m}});
    NormalizeContrast(1, 1, source, target, 0);
    EXPECT_EQ(target.get()[0][0], c.want) << c.m << " " << c.v;
  }
  // m = 100 and d = 20 (mean of the deviations 10 and 30), v = 110 gives 191.
  ScopedRowImage source = Make({{110, 130}}), target = Make({{100, 100}});
  NormalizeContrast(2, 1, source, target, 1);
  EXPECT_EQ(target.get()[0][0], (110 - 80) * 255 / 40);

  std::mt19937 rng(1);
  const Grid g = Random(30, 20, rng);
  ScopedRowImage same = Make(g), copy = Make(g);
  NormalizeContrast(30, 20, same, copy, 128);
  EXPECT_EQ(Read(30, 20, copy), g) << "target equal to source: d is 0 everywhere";
}

TEST(NeighbourhoodFilters, MajorityClean) {
  std::mt19937 rng(4);
  for (const Size& s : kSizes) {
    Grid g = Random(s.w, s.h, rng);
    for (auto& row : g)
      for (int& p : row) p = p < 128 ? 0 : 255;
    ScopedRowImage img = Make(g);
    MajorityClean(s.w, s.h, img);
    for (int y = 0; y < s.h; ++y) {
      for (int x = 0; x < s.w; ++x) {
        int want = 255;
        if (x > 0 && y > 0 && x < s.w - 1 && y < s.h - 1) {
          int white = 0;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) white += g[y + dy][x + dx] == 255;
          want = white >= 5 ? 255 : 0;
        }
        ASSERT_EQ(img.get()[y][x], want) << s.w << "x" << s.h << " " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace vamor
