// The fast forms of the arithmetic and of the window and filter passes
// against the plain forms they replace: exact reciprocals against division,
// the 32-bit directional window and estimator against the 64-bit ones, the
// interior line filter against the bounded one.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "condition/condition.h"
#include "core/box_window.h"
#include "core/exact_divisor.h"
#include "core/row_image.h"
#include "core/simd.h"
#include "flow/flow.h"
#include "simd_test_level.h"

namespace vamor {
namespace {

ScopedRowImage RandomImage(int w, int h, unsigned seed, int low = 0, int high = 255) {
  std::mt19937 rng(seed);
  ScopedRowImage img(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      img.get()[y][x] = static_cast<uint8_t>(low + static_cast<int>(rng() % (high - low + 1)));
  return img;
}

TEST(ExactDivisor, MatchesDivisionAroundEveryMultipleAndAtTheLimit) {
  std::vector<uint32_t> divisors;
  for (uint32_t d = 1; d <= 1200; ++d) divisors.push_back(d);
  for (uint32_t d :
       {4095u, 4096u, 4097u, 66049u, 112211u, 1u << 20, (1u << 31) - 1, 1u << 31, 4294967295u})
    divisors.push_back(d);
  std::mt19937 rng(3);
  const uint32_t limit = (1u << 31) - 1;
  for (uint32_t d : divisors) {
    const ExactDivisor div(d);
    ASSERT_LT(div.multiplier(), uint64_t{1} << 32) << d;  // the vector forms need it
    auto check = [&](uint64_t n) {
      if (n > limit) return;
      ASSERT_EQ(div.Divide(static_cast<uint32_t>(n)), n / d) << n << " / " << d;
    };
    // Just below, at and above multiples, small and near the dividend limit.
    for (uint64_t k : {0ull, 1ull, 2ull, 255ull, 256ull, 65535ull}) {
      check(k * d), check(k * d + 1);
      if (k * d > 0) check(k * d - 1);
    }
    const uint64_t top = limit / d;
    for (uint64_t k = top > 3 ? top - 3 : 0; k <= top + 1; ++k) {
      check(k * d), check(k * d + d - 1);
      if (k * d > 0) check(k * d - 1);
    }
    check(limit);
    for (int i = 0; i < 200; ++i) check(rng() & limit);
  }
}

TEST(ExactDivisor, ShortDivisorDividesEverySixteenBitSum) {
  // Divide is non-decreasing in n, so being right on both sides of every
  // multiple of d (and at the top) makes it right for every n below 2^16.
  const uint32_t top = (1u << 16) - 1;
  for (uint32_t d = 1; d < (1u << 15); ++d) {
    const ShortDivisor div(d);
    for (uint32_t n = d; n <= top; n += d) {
      ASSERT_EQ(div.Divide(n - 1), (n - 1) / d) << n - 1 << " / " << d;
      ASSERT_EQ(div.Divide(n), n / d) << n << " / " << d;
    }
    ASSERT_EQ(div.Divide(top), top / d) << d;
  }
}

TEST(ExactDivisor, NinthMultiplierDividesEveryFifteenBitSum) {
  for (uint32_t n = 0; n < (1u << 15); ++n) {
    ASSERT_EQ((n * kNinthMultiplier) >> 16, n / 9) << n;
  }
  // The bound is tight: 2^15 itself is the first sum it gets wrong.
  const uint32_t past = 1u << 15;
  EXPECT_NE((past * kNinthMultiplier) >> 16, past / 9);
}

}  // namespace

// SmallQuotient on eight lanes (small_quotient_avx2.cpp, compiled for AVX2).
void SmallQuotientLanes(const int32_t* n, const int32_t* d, const int32_t* skip, int32_t* q);

namespace {

// Quotients 0..255 at and around every multiple, with divisors up to the
// limit, where single precision alone would round up; lanes whose quotient
// reaches 256 make the whole group exact in double precision instead.
TEST(SmallQuotient, ExactBelow256AndWhereAGroupGoesBeyond) {
  if constexpr (!kAvx2Forms) {
    GTEST_SKIP() << "the build has no AVX2 forms";
  } else {
    if (ActiveSimdLevel() < SimdLevel::Avx2) GTEST_SKIP() << "the processor has no AVX2";
    std::mt19937 rng(11);
    const int32_t nLimit = INT32_MAX, dLimit = (1 << 30) - 1;
    for (int round = 0; round < 20000; ++round) {
      int32_t n[8], d[8], skip[8] = {}, q[8];
      for (int i = 0; i < 8; ++i) {
        d[i] = round % 3 == 0 ? 1 + static_cast<int32_t>(rng() % 2000)
                              : 1 + static_cast<int32_t>(rng() % dLimit);
        const int64_t k = rng() % 256;
        int64_t value = k * d[i] + static_cast<int64_t>(rng() % 3) - 1;  // just below, at, above
        if (round % 5 == 0) value = k * d[i] + d[i] - 1;                 // just below the next
        if (value < 0) value = 0;
        if (value > nLimit) value = nLimit - static_cast<int32_t>(rng() % 1000);
        n[i] = static_cast<int32_t>(value);
      }
      // Some groups hold a lane far beyond 255: skipped, or taken exactly.
      if (round % 7 == 0) n[3] = nLimit, d[3] = 1 + round % 5, skip[3] = round % 2 ? -1 : 0;
      SmallQuotientLanes(n, d, skip, q);
      for (int i = 0; i < 8; ++i) {
        if (skip[i] != 0) continue;
        if (n[i] / d[i] > 255 && !(round % 7 == 0 && i == 3)) continue;  // outside the promise
        ASSERT_EQ(q[i], n[i] / d[i]) << n[i] << " / " << d[i] << " round " << round;
      }
    }
  }
}

// Both sum widths and both ways of exchanging rows, the row of means
// included, against the direct definition, at every level the machine
// offers; the widths end rows of groups of 4, 8 and 16 at several
// remainders.
class BoxWindow : public ::testing::Test {
 protected:
  void TearDown() override { SetSimdLevelForTesting(TestSimdLevel()); }
};

TEST_F(BoxWindow, SumsAndMeansEqualDirectDefinitionOnClippedWindows) {
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {3, 17}, {17, 3}, {23, 19}, {64, 40}, {79, 9}, {101, 6}};
  for (SimdLevel level : {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512})
    for (const Size& sz : sizes) {
      if (SetSimdLevelForTesting(level) != level) continue;
      SCOPED_TRACE(static_cast<int>(level));
      ScopedRowImage img = RandomImage(sz.w, sz.h, 7);
      for (int r : {0, 1, 2, 4, 9, 30}) {
        auto check = [&](int y, const uint8_t*, const auto* windows) {
          const auto& window = windows[0];
          std::vector<uint8_t> means(static_cast<size_t>(sz.w));
          window.Means(sz.w, means.data());
          for (int x = 0; x < sz.w; ++x) {
            int64_t sum = 0, n = 0;
            for (int yy = std::max(0, y - r); yy <= std::min(sz.h - 1, y + r); ++yy)
              for (int xx = std::max(0, x - r); xx <= std::min(sz.w - 1, x + r); ++xx)
                sum += img.get()[yy][xx], ++n;
            ASSERT_EQ(window.sum[x], sum) << sz.w << "x" << sz.h << " r=" << r;
            ASSERT_EQ(window.Area(x), n);
            ASSERT_EQ(window.Mean(x), sum / n) << x << "," << y;
            ASSERT_EQ(means[x], sum / n) << x << "," << y;
          }
        };
        auto value = [](int, int, const uint8_t* row, int x) -> int32_t { return row[x]; };
        const int radii[1] = {r};
        const int radius = std::min(r, std::max(sz.w, sz.h));
        const int clipped[1] = {radius};
        SlideBoxWindows(sz.w, sz.h, radii, img, value, check);
        // The whole-row exchange of ring bytes, which the per-pixel term bypasses.
        SlideBoxWindows(sz.w, sz.h, radii, img, RingBytes{}, check);
        box_window_detail::Slide<int64_t>(sz.w, sz.h, clipped, radius, img.get(), value, check);
        // The two flags' terms, exchanged a row at a time, against the same
        // terms pixel by pixel.
        std::vector<int64_t> pixelSums;
        SlideBoxWindows(
            sz.w, sz.h, radii, img,
            [](int, int, const uint8_t* row, int x) -> int32_t {
              return (row[x] & 1) | (row[x] & 2) << 15;
            },
            [&](int, const uint8_t*, const auto* windows) {
              pixelSums.insert(pixelSums.end(), windows[0].sum, windows[0].sum + sz.w);
            });
        size_t at = 0;
        SlideBoxWindows(sz.w, sz.h, radii, img, RingBitPairs{},
                        [&](int y, const uint8_t*, const auto* windows) {
                          for (int x = 0; x < sz.w; ++x)
                            ASSERT_EQ(windows[0].sum[x], pixelSums[at++]) << x << "," << y;
                        });
      }
    }
}

// The 3x3 filters sum their neighbourhoods directly; the means must equal
// the running-sum window's of radius 1, the clean-up its direct definition,
// on every size around the vector width.
TEST(ThreeByThreeFilters, EqualRunningSumWindowOnEverySize) {
  std::mt19937 rng(43);
  for (int w = 1; w <= 40; w += (w < 20 ? 1 : 7)) {
    for (int h : {1, 2, 3, 4, 7, 19}) {
      ScopedRowImage img = RandomImage(w, h, static_cast<unsigned>(w * 100 + h));
      ScopedRowImage direct(w, h), running(w, h);
      CopyRowImage(w, h, img, direct);
      CopyRowImage(w, h, img, running);
      Mean3x3(w, h, direct);
      BoxMean(w, h, running, 1);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(direct.get()[y][x], running.get()[y][x])
              << w << "x" << h << " " << x << "," << y;

      ScopedRowImage binary(w, h), cleaned(w, h);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) binary.get()[y][x] = rng() % 2 ? 255 : 0;
      // The clean-up of a binary image, and of the grey one, whose sums fall
      // on either side of 1152 by any amount.
      for (ScopedRowImage* input : {&binary, &img}) {
        CopyRowImage(w, h, *input, cleaned);
        MajorityClean(w, h, cleaned);
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x) {
            int want = 255;
            if (x > 0 && y > 0 && x < w - 1 && y < h - 1) {
              int sum = 0;
              for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) sum += input->get()[y + dy][x + dx];
              want = sum >= 1152 ? 255 : 0;
            }
            ASSERT_EQ(cleaned.get()[y][x], want) << w << "x" << h << " " << x << "," << y;
          }
      }
    }
  }
}

// Every level the build and the processor offer, the plain one first.
std::vector<SimdLevel> OfferedLevels() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    if (SetSimdLevelForTesting(level) == level) levels.push_back(level);
  }
  SetSimdLevelForTesting(TestSimdLevel());
  return levels;
}

// Sets levels during a test and the test binary's level back afterwards.
class EveryLevel : public ::testing::Test {
 protected:
  void TearDown() override { SetSimdLevelForTesting(TestSimdLevel()); }
};
using SlidingDirectionalWindowLevels = EveryLevel;
using EstimateWindowRowLevels = EveryLevel;

// The narrow window must deliver the 64-bit window's sums exactly, at every
// level; the checkerboard at radius 63 gives the largest sums the narrow form
// accepts. Widths 47, 65, 100 and 162 end their rows with vector groups of
// 16, 32 and 64 columns that overlap the groups before them or leave a few
// columns to a narrower form.
TEST_F(SlidingDirectionalWindowLevels, NarrowSumsEqualWideSums) {
  struct Case {
    int w, h, r;
    bool checkerboard;
  } cases[] = {{1, 1, 0, false},  {2, 9, 1, false},     {9, 2, 1, false},    {16, 16, 0, false},
               {17, 5, 2, false}, {18, 31, 5, false},   {33, 40, 12, false}, {47, 9, 4, false},
               {65, 6, 2, false}, {100, 37, 12, false}, {162, 21, 7, false}, {131, 131, 63, true}};
  for (SimdLevel level : OfferedLevels()) {
    SetSimdLevelForTesting(level);
    SCOPED_TRACE(static_cast<int>(level));
    for (const Case& c : cases) {
      ScopedRowImage img = RandomImage(c.w, c.h, 19);
      if (c.checkerboard) {
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) img.get()[y][x] = (x + y) % 2 ? 255 : 0;
      }
      ASSERT_TRUE(DirectionalWindowFitsInt32(c.w, c.h, c.r, false)) << c.w << "x" << c.h;
      BasicSlidingDirectionalWindow<int32_t> narrow(c.w, c.h, img, c.r, false);
      BasicSlidingDirectionalWindow<int64_t> wide(c.w, c.h, img, c.r, false);
      std::vector<NarrowDirectionalSums> a(static_cast<size_t>(c.w));
      std::vector<DirectionalSums> b(static_cast<size_t>(c.w));
      int ya = -1, yb = -1, rows = 0;
      while (narrow.NextRow(&ya, a.data())) {
        ASSERT_TRUE(wide.NextRow(&yb, b.data()));
        ASSERT_EQ(ya, yb);
        ++rows;
        for (int x = 0; x < c.w; ++x) {
          ASSERT_EQ(a[x].h, b[x].h)
              << c.w << "x" << c.h << " r=" << c.r << " at " << x << "," << ya;
          ASSERT_EQ(a[x].f, b[x].f);
          ASSERT_EQ(a[x].v, b[x].v);
          ASSERT_EQ(a[x].r, b[x].r);
        }
      }
      EXPECT_FALSE(wide.NextRow(&yb, b.data()));
      EXPECT_EQ(rows, c.h);
    }
  }
}

TEST(SlidingDirectionalWindow, NarrowFormOnlyWhereSumsStayBelowTheLimit) {
  EXPECT_TRUE(DirectionalWindowFitsInt32(388, 374, 12, false));
  EXPECT_TRUE(DirectionalWindowFitsInt32(131, 131, 63, false));   // 510 * 127^2 < 2^23
  EXPECT_FALSE(DirectionalWindowFitsInt32(131, 131, 64, false));  // 510 * 129^2 > 2^23
  EXPECT_TRUE(DirectionalWindowFitsInt32(5000, 4, 1000, false));  // two interior rows
  EXPECT_FALSE(DirectionalWindowFitsInt32(388, 374, 1, true));    // squared: always wide
}

// The multiply-and-shift forms of the estimator's constant divisions, for
// every value they are used on.
TEST(EstimatorMultipliers, GiveTheQuotientForEveryNarrowValue) {
  for (uint64_t s = 0; s < (uint64_t{1} << 23); ++s) {
    ASSERT_EQ((s * kDiagonalScaleMultiplier) >> 32, 71 * s / 100) << s;
  }
  for (uint64_t n = 0; n < 15 * (uint64_t{1} << 23); ++n) {
    ASSERT_EQ((n * kThirtiethMultiplier) >> 32, n / 30) << n;
  }
}

TEST(EstimateLocalOrientation, NarrowArithmeticEqualsWide) {
  std::mt19937 rng(23);
  const int32_t limit = 1 << 23;
  for (int i = 0; i < 200000; ++i) {
    // Mostly close values (where the sector and delta rules matter), some spread.
    const int32_t base = static_cast<int32_t>(rng() % limit);
    const int32_t spread = i % 3 == 0 ? limit : 64;
    int32_t v[4];
    for (int32_t& x : v) x = std::min(limit - 1, base + static_cast<int32_t>(rng() % spread));
    if (i % 7 == 0) v[rng() % 4] = v[rng() % 4];
    const LocalOrientation a = EstimateLocalOrientationOf<int32_t>(v[0], v[1], v[2], v[3]);
    const LocalOrientation b = EstimateLocalOrientationOf<int64_t>(v[0], v[1], v[2], v[3]);
    ASSERT_EQ(a.orientation, b.orientation) << v[0] << " " << v[1] << " " << v[2] << " " << v[3];
    ASSERT_EQ(a.disorder, b.disorder);
    ASSERT_EQ(a.vmax, b.vmax);
  }
}

// The row form at every level the machine offers against the rule one
// window at a time: random sums up to the narrow limit, equal neighbours for
// the ties, all-equal windows, and the flatness limit in the middle; rows
// shorter than a group and rows that end groups of 8 and 16 at several
// remainders.
TEST_F(EstimateWindowRowLevels, EqualsOneWindowAtATime) {
  const int32_t limit = 1 << 23;
  for (SimdLevel level : OfferedLevels()) {
    SetSimdLevelForTesting(level);
    std::mt19937 rng(29);
    for (int n : {1, 7, 8, 9, 15, 16, 17, 24, 31, 33, 47, 64, 203}) {
      std::vector<NarrowDirectionalSums> sums(n);
      std::vector<uint8_t> orientation(n), disorder(n), orientationOnly(n);
      for (int round = 0; round < 40 + 4000 / n; ++round) {
        for (int x = 0; x < n; ++x) {
          const int32_t base = static_cast<int32_t>(rng() % (round % 2 ? limit : 2000));
          const int32_t spread = round % 3 == 0 ? limit : 300;
          int32_t v[4];
          for (int32_t& value : v)
            value = std::min(limit - 1, base + static_cast<int32_t>(rng() % spread));
          if (x % 5 == 0) v[rng() % 4] = v[rng() % 4];
          if (x % 17 == 0) v[1] = v[2] = v[3] = v[0];
          sums[x] = {v[0], v[1], v[2], v[3]};
        }
        const int64_t flat = round % 4 == 0 ? -1 : static_cast<int64_t>(rng() % limit);
        EstimateWindowRow(n, sums.data(), orientation.data(), disorder.data(), flat);
        EstimateWindowRow(n, sums.data(), orientationOnly.data(), nullptr, flat);
        for (int x = 0; x < n; ++x) {
          const OrientationSector<int32_t> e = EstimateWindowSector(sums[x]);
          const std::string where = "level " + std::to_string(static_cast<int>(level)) + " n " +
                                    std::to_string(n) + " round " + std::to_string(round) + " x " +
                                    std::to_string(x);
          ASSERT_EQ(orientation[x], e.orientation) << where;
          ASSERT_EQ(orientationOnly[x], e.orientation) << where;
          ASSERT_EQ(disorder[x], e.vmax <= flat ? 255 : SectorDisorder(e)) << where;
        }
      }
    }
  }
}

// Every pixel of the pass, the frame included, against the bounded
// single-pixel filter, for every orientation and for "none" (127, or any
// value above 119), on images around the 13-pixel reach.
TEST(LineFilterRows, EqualsBoundedFilterAtEveryPixelAndOrientation) {
  struct Size {
    int w, h;
  } sizes[] = {{1, 1}, {12, 12}, {13, 13}, {14, 30}, {30, 14}, {41, 27}};
  std::vector<int> orientations;
  for (int c = 0; c < 120; ++c) orientations.push_back(c);
  orientations.push_back(127);
  orientations.push_back(200);
  for (const Size& sz : sizes) {
    ScopedRowImage img = RandomImage(sz.w, sz.h, 31);
    LineFilterRows rows(sz.w, sz.h, img);
    for (int y = 0; y < sz.h; ++y) {
      rows.BeginRow(y);
      for (int x = 0; x < sz.w; ++x)
        for (int c : orientations)
          ASSERT_EQ(rows.At(x, c), ApplyLineFilter(img.get(), sz.w, sz.h, x, y, c))
              << sz.w << "x" << sz.h << " at " << x << "," << y << " c=" << c;
    }
  }
}

// Whole rows with orientation maps of every kind (constant, slowly turning,
// random per pixel, sprinkled with "none"), on images from one pixel up, so
// the frame groups near every border and the short last group of a row are
// all met; with a selection, unselected pixels keep their value.
TEST(LineFilterRows, FilterRowEqualsBoundedFilterForAnyOrientationMap) {
  struct Size {
    int w, h;
  } sizes[] = {{75, 40}, {1, 1}, {5, 9}, {12, 12}, {13, 20}, {21, 14}, {30, 30}};
  std::mt19937 rng(41);
  for (const Size& sz : sizes) {
    const int w = sz.w, h = sz.h;
    ScopedRowImage img = RandomImage(w, h, 37);
    // 0: every pixel; 1: a sparse selection (few lanes per group); 2: dense.
    for (int selection = 0; selection < 3; ++selection) {
      for (int kind = 0; kind < 4; ++kind) {
        LineFilterRows rows(w, h, img);
        std::vector<uint8_t> orientation(w), out(w), select(w);
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            int c = 0;
            if (kind == 0) c = 37;
            if (kind == 1) c = (x / 3 + y) % 120;
            if (kind == 2) c = static_cast<int>(rng() % 120);
            if (kind == 3) c = rng() % 4 == 0 ? 127 : (x / 5) % 120;
            orientation[x] = static_cast<uint8_t>(c);
            select[x] = static_cast<uint8_t>(selection == 1 ? rng() % 5 == 0 : rng() % 5 != 0);
            out[x] = 201;
          }
          rows.BeginRow(y);
          rows.FilterRow(orientation.data(), out.data(), selection == 0 ? nullptr : select.data());
          for (int x = 0; x < w; ++x) {
            const bool chosen = selection == 0 || select[x] != 0;
            ASSERT_EQ(out[x], chosen ? ApplyLineFilter(img.get(), w, h, x, y, orientation[x]) : 201)
                << w << "x" << h << " selection " << selection << " kind " << kind << " at " << x
                << "," << y;
          }
        }
      }
    }
  }
}

// Groups of close orientations, on the frame and inside: for every
// orientation as the start of a run, whole rows whose groups span one
// orientation, 8 or 16 consecutive ones (across the turn from 119 to 0 too),
// or several such clusters (groups too wide for one run, taken in several
// windows, among them one of seven orientations within 8 and one just past),
// with and without pixels of no orientation, on images narrower and shorter
// than the 13-pixel reach and larger ones, so that every group of the frame
// meets the taps cut off at each border, and wide enough for the groups of
// thirty-two.
TEST(LineFilterRows, RunsOfCloseOrientationsEqualBoundedFilter) {
  struct Size {
    int w, h;
  } sizes[] = {{16, 1}, {16, 7}, {17, 12}, {20, 13}, {33, 14}, {45, 29}, {90, 20}};
  struct Pattern {
    const char* why;
    int (*place)(int x, int y);  // added to the run's first orientation
  };
  const Pattern patterns[] = {
      {"one orientation", [](int, int) { return 0; }},
      {"within 8", [](int x, int y) { return (x + y) % 8; }},
      {"within 16", [](int x, int y) { return (x + y) % 16; }},
      {"three clusters of 8", [](int x, int y) { return x % 3 * 37 + (x + y) % 8; }},
      {"three clusters of 16", [](int x, int y) { return x % 3 * 37 + (x + y) % 16; }},
      {"seven within 8, one past it, eight far off",
       [](int x, int) {
         const int close[] = {0, 1, 2, 3, 4, 5, 6, 8};
         return x % 16 < 8 ? close[x % 8] : 60 + x % 8;
       }},
  };
  for (const Size& sz : sizes) {
    const int w = sz.w, h = sz.h;
    ScopedRowImage img = RandomImage(w, h, 43);
    std::vector<uint8_t> orientation(w), out(w);
    for (int low = 0; low < 120; ++low) {
      for (const Pattern& pattern : patterns) {
        for (int withNone = 0; withNone < 2; ++withNone) {
          LineFilterRows rows(w, h, img);
          for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
              const int c = (low + pattern.place(x, y)) % 120;
              orientation[x] = static_cast<uint8_t>(withNone && (x + 2 * y) % 7 == 0 ? 127 : c);
            }
            rows.BeginRow(y);
            rows.FilterRow(orientation.data(), out.data());
            for (int x = 0; x < w; ++x)
              ASSERT_EQ(out[x], ApplyLineFilter(img.get(), w, h, x, y, orientation[x]))
                  << w << "x" << h << " " << pattern.why << " from " << low << " at " << x << ","
                  << y;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vamor
