/*
 * Checks the binarisation and edge-density functions pixel by pixel against plain reference code,
 * which recomputes each window directly or takes it from prefix sums. Each test builds its rasters
 * from fixed seeds or simple formulas, lets the library write into a copy or a separate output,
 * and works out the expected bytes from the untouched input. Tests on the BinarizationLevels
 * fixture repeat this at each SIMD level that can be set, so the levels must agree to the last
 * bit. In a mask byte the low seven bits hold an orientation and bit 7 excludes the pixel from the
 * density counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include "condition/condition.h"
#include "condition_fixtures.h"
#include "core/simd.h"
#include "simd_test_level.h"

namespace {

using vamor::BinarizeByDensity;
using vamor::BinarizeDualMean;
using vamor::ComputeEdgeDensity;
using vamor_test::RandomRaster;
using vamor_test::Raster;

// Direct definitions, window by window.
int SlowMean(const Raster& img, int x, int y, int r) {
  // The window is clipped to the image and n counts only the pixels that remain, so means near an
  // edge are not pulled down. For a pixel inside the image n is at least 1. The division
  // truncates, which decides whether a pixel close to the mean turns black or white.
  int64_t sum = 0, n = 0;
  for (int yy = std::max(0, y - r); yy <= std::min(img.height() - 1, y + r); ++yy)
    for (int xx = std::max(0, x - r); xx <= std::min(img.width() - 1, x + r); ++xx)
      sum += img.at(xx, yy), ++n;
  return static_cast<int>(sum / n);
}

int SlowDensity(const Raster& bin, const Raster& mask, int x, int y, int r) {
  const int w = bin.width(), h = bin.height();
  // f counts the usable pixels and e the edges among them. The loops stay one pixel away from the
  // border because each counted pixel needs its whole 3x3 neighbourhood; a raster less than 3
  // pixels wide or high counts nothing.
  int64_t f = 0, e = 0;
  for (int yy = std::max(1, y - r); yy <= std::min(h - 2, y + r); ++yy) {
    for (int xx = std::max(1, x - r); xx <= std::min(w - 2, x + r); ++xx) {
      if (mask.at(xx, yy) & 128) continue;
      ++f;
      int s = 0;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) s += bin.at(xx + dx, yy + dy);
      // Nine bytes sum to at most 9 * 255 = 2295, so this range drops neighbourhoods that are
      // within 8 of all black or all white. In a purely binary raster a neighbourhood with both
      // values sums to between 255 and 2040 and is an edge.
      if (s >= 9 && s <= 2286) ++e;
    }
  }
  if (f == 0) return 0;
  const int c = mask.at(x, y) & 127;
  // Codes of 120 and above, such as 127, do not index the table and keep the full factor.
  const int factor = c < 120 ? vamor::EdgeDensityFactor[c] : 100;
  // Both divisions truncate, in this order: a ratio of 255 with factor 78 gives 19890 / 100 = 198.
  return static_cast<int>((e * 255 / f) * factor / 100);
}

Raster RandomMask(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  return Raster(w, h, [&](int, int) {
    // Gives 127 or a code from 0 to 119, never 120 to 126, and sets the exclusion bit on about a
    // quarter of the pixels.
    const int o = rng() % 6 == 0 ? 127 : static_cast<int>(rng() % 120);
    return o | (rng() % 4 == 0 ? 128 : 0);
  });
}

// The first three sizes have no interior pixel at all, and 3x3 has exactly one.
const std::pair<int, int> kSizes[] = {{1, 1}, {2, 7}, {9, 2}, {3, 3}, {17, 11}, {40, 33}};

TEST(BinarizeDualMean, MatchesDirectDefinition) {
  unsigned seed = 11;
  for (auto [w, h] : kSizes) {
    // Radius 0 makes the mean the pixel itself; radius 60 covers the whole of each of these images
    // from any pixel.
    for (auto [small, large] : {std::pair{0, 0}, {1, 4}, {3, 7}, {2, 60}}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " radii " << small << "," << large);
      const Raster image = RandomRaster(w, h, seed++);
      const Raster before(image);
      // The output starts with random bytes, so a pixel that is left unwritten would show up in
      // the comparison.
      Raster work = RandomRaster(w, h, seed++);
      BinarizeDualMean(w, h, image, work, small, large);
      EXPECT_TRUE(image == before);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Each mean is truncated before the two are averaged, and the average is truncated
          // again: means of 100 and 101 give a threshold of 100. A pixel equal to the threshold
          // becomes 255.
          const int t = (SlowMean(image, x, y, small) + SlowMean(image, x, y, large)) / 2;
          ASSERT_EQ(work.at(x, y), image.at(x, y) >= t ? 255 : 0) << x << " " << y;
        }
    }
  }
}

// The tests below run at every level the machine offers, on the small sizes
// and on widths that end the rows' groups of 4 to 64 pixels at several
// remainders.
class BinarizationLevels : public ::testing::Test {
 protected:
  // The chosen level outlives a test body, so it is put back here before later tests run.
  void TearDown() override { vamor::SetSimdLevelForTesting(vamor::TestSimdLevel()); }
};

const vamor::SimdLevel kLevels[] = {vamor::SimdLevel::Plain, vamor::SimdLevel::Sse2,
                                    vamor::SimdLevel::Avx2, vamor::SimdLevel::Avx512};

std::vector<std::pair<int, int>> LevelSizes() {
  std::vector<std::pair<int, int>> sizes(std::begin(kSizes), std::end(kSizes));
  // Modulo 64 these widths leave 15, 34 and 3 pixels; modulo 16 they leave 15, 2 and 3.
  sizes.insert(sizes.end(), {{79, 13}, {98, 5}, {131, 7}});
  return sizes;
}

TEST_F(BinarizationLevels, EdgeDensityMatchesDirectDefinition) {
  unsigned seed = 21;
  for (vamor::SimdLevel level : kLevels)
    for (auto [w, h] : LevelSizes()) {
      // The setter returns the level in force; if that is not the one asked for, the combination
      // is skipped instead of testing another level twice.
      if (vamor::SetSimdLevelForTesting(level) != level) continue;
      for (int r : {0, 1, 5, 16, 100}) {
        SCOPED_TRACE(testing::Message()
                     << w << "x" << h << " radius " << r << " level " << static_cast<int>(level));
        // Mostly binary, with some grey values so both ends of 9..2286 matter.
        std::mt19937 rng(seed++);
        const Raster bin(w, h, [&](int, int) {
          const unsigned k = rng() % 10;
          return k < 4 ? 0 : k < 8 ? 255 : static_cast<int>(rng() % 256);
        });
        const Raster mask = RandomMask(w, h, seed++);
        // ComputeEdgeDensity replaces its input by the densities, so bin stays behind for the
        // reference.
        Raster work(bin);
        ComputeEdgeDensity(w, h, work, mask, r);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(work.at(x, y), SlowDensity(bin, mask, x, y, r)) << x << " " << y;
      }
    }
}

// The densities of a whole raster by prefix sums of the counted and edge
// pixels, for windows too large for SlowDensity.
Raster DensityByPrefixSums(const Raster& bin, const Raster& mask, int r) {
  const int w = bin.width(), h = bin.height();
  // The tables have one extra row and column of zeros at the top and left, so the recurrence and
  // the box lookups need no special case at x = 0 or y = 0.
  std::vector<int64_t> f((w + 1) * static_cast<size_t>(h + 1)), e(f.size());
  const auto at = [&](std::vector<int64_t>& v, int x, int y) -> int64_t& {
    return v[static_cast<size_t>(y) * (w + 1) + x];
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int counted = 0, edge = 0;
      if (x >= 1 && y >= 1 && x <= w - 2 && y <= h - 2 && !(mask.at(x, y) & 128)) {
        int s = 0;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) s += bin.at(x + dx, y + dy);
        counted = 1, edge = s >= 9 && s <= 2286;
      }
      // Entry (x + 1, y + 1) holds the count over all pixels up to and including (x, y); the upper
      // left part is contained in both neighbours and is subtracted once.
      at(f, x + 1, y + 1) = counted + at(f, x, y + 1) + at(f, x + 1, y) - at(f, x, y);
      at(e, x + 1, y + 1) = edge + at(e, x, y + 1) + at(e, x + 1, y) - at(e, x, y);
    }
  return Raster(w, h, [&](int x, int y) {
    // x1 and y1 are exclusive. With r = 1 and x = 0 the box runs from 0 to 2 and covers columns 0
    // and 1. Border pixels may fall inside, since they were entered as zero.
    const int x0 = std::max(0, x - r), x1 = std::min(w, x + r + 1);
    const int y0 = std::max(0, y - r), y1 = std::min(h, y + r + 1);
    const auto box = [&](std::vector<int64_t>& v) {
      return at(v, x1, y1) - at(v, x0, y1) - at(v, x1, y0) + at(v, x0, y0);
    };
    const int64_t nf = box(f), ne = box(e);
    if (nf == 0) return 0;
    const int c = mask.at(x, y) & 127;
    return static_cast<int>((ne * 255 / nf) * (c < 120 ? vamor::EdgeDensityFactor[c] : 100) / 100);
  });
}

// Windows on both sides of 2^15 pixels, where the two counts stop sharing
// one sum, up to counts beyond 2^16; nearly every pixel counted and most of
// them edges.
TEST(ComputeEdgeDensity, WindowsAroundTwoToTheFifteenPixels) {
  struct Case {
    int width, height, radius;
  };
  // The full squares hold 179 * 179 = 32041, 181 * 181 = 32761 and 183 * 183 = 33489 pixels, on
  // either side of 32768. Radius 300 reaches all 258 * 258 = 66564 interior pixels of the last
  // raster, about one in 200 of them masked out.
  for (const Case c :
       {Case{190, 180, 89}, Case{190, 180, 90}, Case{190, 180, 91}, Case{260, 260, 300}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " radius " << c.radius);
    std::mt19937 rng(5);
    const Raster bin(c.width, c.height, [&](int, int) { return rng() % 2 ? 255 : 0; });
    const Raster mask(c.width, c.height, [&](int, int) {
      return static_cast<int>(rng() % 120) | (rng() % 200 == 0 ? 128 : 0);
    });
    Raster work(bin);
    ComputeEdgeDensity(c.width, c.height, work, mask, c.radius);
    EXPECT_TRUE(work == DensityByPrefixSums(bin, mask, c.radius));
  }
}

TEST(ComputeEdgeDensity, Cases) {
  // Every 3x3 neighbourhood holds one or two white columns and sums to 765 or 1530, so each
  // counted pixel is an edge and the ratio is 255 before scaling.
  const Raster columns(20, 15, [](int x, int) { return x % 2 == 0 ? 0 : 255; });
  struct Case {
    const char* why;
    int width, height, maskValue, want;
  };
  const Case cases[] = {
      {"every interior pixel an edge, orientation 60", 20, 15, 60, 255},
      {"diagonal orientation scales 255 by 78 %", 20, 15, 30, 198},
      {"no orientation keeps the full factor", 20, 15, 127, 255},
      {"all background counts nothing", 20, 15, 128 | 60, 0},
      {"two columns have no counted pixel", 2, 15, 60, 0},
      {"two rows have no counted pixel", 20, 2, 60, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Raster work(c.width, c.height, [&](int x, int y) { return columns.at(x, y); });
    const Raster mask(c.width, c.height, [&](int, int) { return c.maskValue; });
    ComputeEdgeDensity(c.width, c.height, work, mask, 16);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) ASSERT_EQ(work.at(x, y), c.want) << x << " " << y;
  }
}

// The size, the density levels and the radii of a case, for its trace.
testing::Message Describe(int w, int h, const vamor::DensityBinarization& s) {
  testing::Message m;
  m << w << "x" << h << " high " << s.high << " low " << s.low << " radii " << s.smallRadius << ","
    << s.midRadius << "," << s.largeRadius;
  return m;
}

// A window of radius 7 has 225 pixels and sums to at most 57375, which fits in 16 bits; radius 8
// has 289 pixels and can reach 73695.
TEST_F(BinarizationLevels, ByDensityMatchesDirectDefinition) {
  unsigned seed = 31;
  struct Levels {
    int high, low;
  };
  for (vamor::SimdLevel level : kLevels)
    for (auto [w, h] : LevelSizes()) {
      if (vamor::SetSimdLevelForTesting(level) != level) continue;
      // Densities run from 90 to 180, so the pairs beyond that range send every pixel to one
      // window. With high 100 and low 160 the levels cross: a density of 120 is at or above high,
      // yet the test against low comes last and selects the large radius.
      for (Levels lv : {Levels{130, 115}, Levels{100, 160}, Levels{0, 0}, Levels{255, 255},
                        Levels{300, -5}, Levels{-5, 300}, Levels{256, 1}}) {
        // The default radii, two windows of the largest radius, the largest
        // in the middle, and one beyond the 16-bit windows' reach.
        for (vamor::DensityBinarization s : {vamor::DensityBinarization{lv.high, lv.low, 3, 5, 7},
                                             {lv.high, lv.low, 7, 2, 7},
                                             {lv.high, lv.low, 1, 6, 4},
                                             {lv.high, lv.low, 2, 4, 8}}) {
          SCOPED_TRACE(Describe(w, h, s) << " level " << static_cast<int>(level));
          const Raster grey = RandomRaster(w, h, seed++);
          const Raster density = RandomRaster(w, h, seed++, 90, 180);
          const Raster densityBefore(density);
          // Binarised in place, while the means must still be those of the original grey values.
          Raster image(grey);
          BinarizeByDensity(w, h, image, density, s);
          EXPECT_TRUE(density == densityBefore);
          for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
              const int d = density.at(x, y);
              int r = s.smallRadius;
              if (d >= lv.low && d < lv.high) r = s.midRadius;
              if (d < lv.low) r = s.largeRadius;
              ASSERT_EQ(image.at(x, y), grey.at(x, y) >= SlowMean(grey, x, y, r) ? 255 : 0)
                  << x << " " << y << " density " << d;
            }
        }
      }
    }
}

// The two steps around the density map give what the two binarisations give
// on the same image, the dual-mean result included.
TEST_F(BinarizationLevels, MeanCodesByDensityEqualBinarizeByDensityOnTheSameImage) {
  unsigned seed = 71;
  struct Levels {
    int high, low;
  };
  for (vamor::SimdLevel level : kLevels)
    for (auto [w, h] : LevelSizes()) {
      if (vamor::SetSimdLevelForTesting(level) != level) continue;
      for (Levels lv : {Levels{130, 115}, Levels{100, 160}, Levels{0, 0}, Levels{300, -5}}) {
        for (vamor::DensityBinarization s : {vamor::DensityBinarization{lv.high, lv.low, 3, 5, 7},
                                             {lv.high, lv.low, 7, 2, 7},
                                             {lv.high, lv.low, 0, 9, 2},
                                             {lv.high, lv.low, 1, 1, 60}}) {
          SCOPED_TRACE(Describe(w, h, s) << " level " << static_cast<int>(level));
          const Raster grey = RandomRaster(w, h, seed++);
          const Raster density = RandomRaster(w, h, seed++, 90, 180);
          Raster wantWork(w, h), gotWork(w, h);
          BinarizeDualMean(w, h, grey, wantWork, s.smallRadius, s.largeRadius);
          Raster want(grey), got(grey);
          BinarizeByDensity(w, h, want, density, s);
          // The first step does not get the density and the second does not get the grey raster,
          // so got must carry everything the second step needs. They have to run in this order
          // with the same settings.
          vamor::BinarizeDualMeanWithCodes(w, h, got, gotWork, s);
          vamor::BinarizeMeanCodesByDensity(w, h, got, density, s);
          EXPECT_TRUE(gotWork == wantWork);
          EXPECT_TRUE(got == want);
        }
      }
    }
}

TEST(Binarization, ThresholdCases) {
  // A uniform image equals both means everywhere.
  const Raster uniform(12, 9, [](int, int) { return 77; });
  Raster work(12, 9);
  BinarizeDualMean(12, 9, uniform, work, 3, 7);
  Raster image(uniform);
  // The dual-mean output serves as the density here; its 255 is above 130 and selects the small
  // window. Both thresholds equal 77, and equality gives 255.
  BinarizeByDensity(12, 9, image, work, {130, 115, 3, 5, 7});
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 12; ++x) {
      ASSERT_EQ(work.at(x, y), 255);
      ASSERT_EQ(image.at(x, y), 255);
    }

  // Eight neighbours at 100: a centre of 98 lies one level below the truncated
  // mean 898 / 9 = 99 and becomes ridge; 99 equals 899 / 9 = 99 and stays valley.
  for (const std::pair<int, int>& c : {std::pair<int, int>{98, 0}, {99, 255}}) {
    const int centre = c.first, want = c.second;
    Raster px(3, 3, [&](int x, int y) { return x == 1 && y == 1 ? centre : 100; });
    const Raster density(3, 3, [](int, int) { return 200; });  // small window, radius 1
    BinarizeByDensity(3, 3, px, density, {130, 115, 1, 2, 3});
    EXPECT_EQ(px.at(1, 1), want) << centre;
  }
}

}  // namespace
