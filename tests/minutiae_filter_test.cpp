// The four minutia filters and the grey patch helpers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/angles.h"
#include "core/simd.h"
#include "minutiae/minutiae.h"
#include "minutiae/minutiae_kernels.h"
#include "simd_test_level.h"
#include "skeleton_drawing.h"

namespace {

using namespace vamor;
using vamor_test::Canvas;
using vamor_test::ForegroundMask;

struct M {
  int x, y, dir, type;
};

// Feature set with the minutiae in scan order (rows, then columns).
std::unique_ptr<FeatureSet> Minutiae(std::vector<M> list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const M& a, const M& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  auto fs = std::make_unique<FeatureSet>();
  fs->minutiaCount = static_cast<int>(list.size());
  for (size_t i = 0; i < list.size(); ++i) {
    fs->minutiaX[i] = list[i].x;
    fs->minutiaY[i] = list[i].y;
    fs->minutiaDir[i] = list[i].dir;
    fs->minutiaType[i] = list[i].type;
    fs->minutiaSpread[i] = 0;
  }
  return fs;
}

std::vector<int> Dirs(const FeatureSet& fs) {
  return std::vector<int>(fs.minutiaDir, fs.minutiaDir + fs.minutiaCount);
}

void Filter(FeatureSet* fs, int pairFilter = 1, int width = 200, int height = 200) {
  Canvas mask = ForegroundMask(width, height);
  FilterMinutiae(width, height, nullptr, mask.image(), fs, pairFilter, 0);
}

// Points on a 3-pixel grid near (100, 100): all pairwise dx^2 + dy^2 < 196.
std::vector<M> Crowd(int n) {
  const int offsets[7][2] = {{0, 0}, {3, 0}, {6, 0}, {0, 3}, {3, 3}, {6, 3}, {3, 6}};
  std::vector<M> list;
  for (int i = 0; i < n; ++i) list.push_back({100 + offsets[i][0], 100 + offsets[i][1], 40, 0});
  return list;
}

TEST(FilterMinutiae, CrowdingDeletesMinutiaeWithMoreThanFiveNeighbours) {
  auto seven = Minutiae(Crowd(7));
  Filter(seven.get(), 0);
  EXPECT_EQ(Dirs(*seven), std::vector<int>(7, -15));

  auto six = Minutiae(Crowd(6));
  Filter(six.get(), 0);
  EXPECT_EQ(Dirs(*six), std::vector<int>(6, 40));

  // Deleted minutiae still count as neighbours.
  std::vector<M> withDeleted = Crowd(7);
  withDeleted[6].dir = -20;
  auto d = Minutiae(withDeleted);
  Filter(d.get(), 0);
  EXPECT_EQ(Dirs(*d), std::vector<int>(7, -15));
}

TEST(FilterMinutiae, CrowdingDistanceIsBelowFifteen) {
  // Five close ones around (100, 100) plus a sixth neighbour at the offset
  // given: IntHypot(10, 9) = 13 counts, (10, 10) and (14, 0) give 15 and do not.
  struct Case {
    int dx, dy;
    bool crowded;
  } cases[] = {{10, 9, true}, {10, 10, false}, {14, 0, false}};
  for (const Case& k : cases) {
    std::vector<M> list = Crowd(6);
    list.push_back({100 + k.dx, 100 + k.dy, 40, 0});
    auto fs = Minutiae(list);
    Filter(fs.get(), 0);
    // The minutia at (100, 100) has five neighbours on the grid plus this one.
    for (int i = 0; i < fs->minutiaCount; ++i) {
      if (fs->minutiaX[i] == 100 && fs->minutiaY[i] == 100) {
        EXPECT_EQ(fs->minutiaDir[i], k.crowded ? -15 : 40) << k.dx << "," << k.dy;
      }
    }
  }
}

TEST(FilterMinutiae, OpposedPairs) {
  struct Case {
    const char* what;
    M a, b;
    bool deleted;
  } cases[] = {
      {"bifurcations 5 apart, 120 turned", {100, 100, 10, 1}, {103, 104, 130, 1}, true},
      {"a = 102", {100, 100, 10, 1}, {103, 104, 148, 1}, true},
      {"a = 101", {100, 100, 10, 1}, {103, 104, 149, 1}, false},
      {"a = 138 the other way", {100, 100, 148, 1}, {103, 104, 10, 1}, true},
      {"endings 5 apart stay", {100, 100, 10, 0}, {103, 104, 130, 0}, false},
      {"ending and bifurcation 5 apart stay", {100, 100, 10, 0}, {103, 104, 130, 1}, false},
      {"diagonal neighbour endings", {100, 100, 0, 0}, {101, 101, 120, 0}, true},
      {"distance 7 (IntHypot(6, 2))", {100, 100, 10, 1}, {106, 102, 130, 1}, false},
  };
  for (const Case& k : cases) {
    auto fs = Minutiae({k.a, k.b});
    Filter(fs.get(), 1);
    const std::vector<int> expected =
        k.deleted ? std::vector<int>{-45, -45} : Dirs(*Minutiae({k.a, k.b}));
    EXPECT_EQ(Dirs(*fs), expected) << k.what;
    auto off = Minutiae({k.a, k.b});
    Filter(off.get(), 0);
    EXPECT_EQ(Dirs(*off), Dirs(*Minutiae({k.a, k.b}))) << k.what << ": filter off";
  }
}

TEST(FilterMinutiae, MinutiaInAnEarlierPairTakesPartInNoLaterOne) {
  // (100, 100) pairs with (101, 100) first; (100, 101) would oppose
  // (100, 100) too but finds it deleted, and points the same way as (101, 100).
  auto fs = Minutiae({{100, 100, 0, 0}, {101, 100, 120, 0}, {100, 101, 120, 0}});
  Filter(fs.get(), 1);
  EXPECT_EQ(Dirs(*fs), (std::vector<int>{-45, -45, 120}));
}

TEST(FilterMinutiae, MarginNeedsTheWholeWindowInsideAndInForeground) {
  const int w = 100, h = 80;
  struct Case {
    int x, y;
    bool deleted;
  } cases[] = {
      {9, 40, true}, {10, 40, false}, {w - 10, 40, true}, {w - 11, 40, false},
      {50, 9, true}, {50, 10, false}, {50, h - 10, true}, {50, h - 11, false},
  };
  for (const Case& k : cases) {
    auto fs = Minutiae({{k.x, k.y, 50, 0}});
    Filter(fs.get(), 1, w, h);
    EXPECT_EQ(fs->minutiaDir[0], k.deleted ? -25 : 50) << k.x << "," << k.y;
  }
  Canvas mask = ForegroundMask(w, h);
  mask.Set(60, 50, 128);  // corner of the window of (50, 40)
  auto fs = Minutiae({{50, 40, 50, 0}, {51, 39, 60, 0}});
  FilterMinutiae(w, h, nullptr, mask.image(), fs.get(), 1, 0);
  EXPECT_EQ(Dirs(*fs), (std::vector<int>{60, -25})) << "(51, 39) keeps clear of it";
}

TEST(SmoothPatch, InnerMeansFromUnsmoothedPatchBorderRepeatsInnerCells) {
  Canvas patch(30, 30, 0);
  Canvas scratch(30, 30);
  patch.Set(10, 10, 90);  // one bright cell
  patch.Set(0, 0, 200);   // a border cell: read by the inner mean at (1, 1)
  SmoothPatch(patch.image(), scratch.image(), 30, 30);
  for (int y = 9; y <= 11; ++y) {
    for (int x = 9; x <= 11; ++x) EXPECT_EQ(patch[y][x], 10) << x << "," << y;
  }
  EXPECT_EQ(patch[8][10], 0);
  EXPECT_EQ(patch[1][1], 22) << "200 / 9";
  EXPECT_EQ(patch[0][0], 22) << "corner takes the diagonal inner cell";
  EXPECT_EQ(patch[0][1], 22);
  EXPECT_EQ(patch[1][0], 22);
  EXPECT_EQ(patch[0][2], 0) << "border row takes the inner cell below, which misses the corner";
}

TEST(PatchContrastFails, NeedsContrastAcrossTheDirection) {
  Canvas scratch(30, 30);
  Canvas uniform(30, 30, 128);
  EXPECT_EQ(PatchContrastFails(uniform.image(), scratch.image(), 30), 1);

  // Stripes across the rows: grey changes from row to row, 0/40 alternating.
  Canvas stripes(30, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) stripes.Set(x, y, y % 2 ? 40 : 0);
  }
  EXPECT_EQ(PatchContrastFails(stripes.image(), scratch.image(), 30), 0);

  // The same stripes along the columns change nothing from row to row.
  Canvas along(30, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) along.Set(x, y, x % 2 ? 40 : 0);
  }
  EXPECT_EQ(PatchContrastFails(along.image(), scratch.image(), 30), 1);

  // Contrast only in the top half: the bottom mean falls short.
  Canvas half(30, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) half.Set(x, y, y < 15 && y % 2 ? 40 : 0);
  }
  EXPECT_EQ(PatchContrastFails(half.image(), scratch.image(), 30), 1);

  // Low contrast: a change of 1 per row gives half means of 93 to 100.
  Canvas faint(30, 30);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) faint.Set(x, y, y % 2);
  }
  EXPECT_EQ(PatchContrastFails(faint.image(), scratch.image(), 30), 1);
}

TEST(GreyCheck, EveryLevelSmoothsAndJudgesPatchesAsThePlainForm) {
  // Random patches of every size around the 30 x 30 of the check, their
  // row-to-row contrast swept across the thresholds (stripes of rising
  // amplitude plus noise): the smoothed patch byte for byte, and the verdict.
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    if (SetSimdLevelForTesting(level) == level) levels.push_back(level);
  }
  if (levels.empty()) GTEST_SKIP() << "this build or processor runs the plain forms alone";
  uint32_t seed = 99;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 16) & 0x7fff);
  };
  int fails[2] = {0, 0};
  for (int n = 3; n <= 40; ++n) {
    for (int round = 0; round < 12; ++round) {
      Canvas patch(n, n);
      const int amplitude = round < 6 ? round / 2 : round * 4 + next() % 4;
      for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
          const int v =
              (y % 2 != 0 ? amplitude : 0) + next() % (round + 1) + (round == 11 ? 200 : 0);
          patch.Set(x, y, static_cast<uint8_t>(std::min(v, 255)));
        }
      }
      SetSimdLevelForTesting(SimdLevel::Plain);
      Canvas smoothed(n, n);
      Canvas scratch(n, n);
      for (int y = 0; y < n; ++y) std::copy(patch[y], patch[y] + n, smoothed[y]);
      SmoothPatch(smoothed.image(), scratch.image(), n, n);
      const int verdict = PatchContrastFails(patch.image(), scratch.image(), n);
      ++fails[verdict];
      for (SimdLevel level : levels) {
        SetSimdLevelForTesting(level);
        Canvas mine(n, n);
        for (int y = 0; y < n; ++y) std::copy(patch[y], patch[y] + n, mine[y]);
        SmoothPatch(mine.image(), scratch.image(), n, n);
        EXPECT_EQ(mine.Bytes(), smoothed.Bytes()) << "size " << n << " round " << round;
        EXPECT_EQ(PatchContrastFails(patch.image(), scratch.image(), n), verdict)
            << "size " << n << " round " << round;
      }
    }
  }
  SetSimdLevelForTesting(TestSimdLevel());
  EXPECT_GT(fails[0], 50) << "patches that pass";
  EXPECT_GT(fails[1], 50) << "patches that fail";

  // The verdict hides small errors in the sums and the sampling: the vector
  // sums themselves, for every row length they take and caps from none to
  // all, and sampled rows at every turn, numerators of both signs truncated
  // towards zero.
  if constexpr (kSse2Forms) {
    Canvas grey(100, 100);
    for (int y = 0; y < 100; ++y) {
      for (int x = 0; x < 100; ++x) grey.Set(x, y, static_cast<uint8_t>(x * 7 + y * 13));
    }
    for (int turn = 0; turn < 240; turn += 7) {
      const int s = SineTable[turn], c = CosineTable[turn];
      for (int r = 0; r < 30; ++r) {
        const int ax = (r - 15) * s - 15 * c, ay = (r - 15) * c + 15 * s;
        uint8_t row[30] = {};
        ASSERT_EQ(SamplePatchRowSse2(grey.image(), 50, 50, ax, c, ay, -s, row, 30), 28);
        for (int k = 0; k < 28; ++k) {
          EXPECT_EQ(row[k], grey[50 + (ay - k * s) / 10000][50 + (ax + k * c) / 10000])
              << "turn " << turn << " cell " << r << "," << k;
        }
      }
    }

    for (int n = 16; n <= 40; ++n) {
      std::vector<uint8_t> a(n), b(n), d(n);
      for (int k = 0; k < n; ++k) a[k] = next() % 256, b[k] = next() % 256;
      int64_t total = 0;
      for (int k = 0; k < n; ++k) total += std::abs(a[k] - b[k]);
      EXPECT_EQ(PatchRowDifferencesSse2(a.data(), b.data(), d.data(), n), total) << n;
      for (int k = 0; k < n; ++k) EXPECT_EQ(d[k], std::abs(a[k] - b[k])) << n << " cell " << k;
      for (int cap : {0, 1, 37, 128, 254, 255}) {
        int64_t left = 0, right = 0;
        for (int k = 0; k < n; ++k) (k < n / 2 ? left : right) += std::min<int>(d[k], cap);
        int64_t vectorLeft = -1, vectorRight = -1;
        CappedHalfSumsSse2(d.data(), n, cap, &vectorLeft, &vectorRight);
        EXPECT_EQ(vectorLeft, left) << n << " cap " << cap;
        EXPECT_EQ(vectorRight, right) << n << " cap " << cap;
      }
    }
  }
}

TEST(FilterMinutiae, GreyCheckDeletesMinutiaeWithoutRidgeContrast) {
  const int w = 120, h = 120;
  // Grey ridges along x (period 8) on the left half, flat grey on the right.
  Canvas grey(w, h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) grey.Set(x, y, x < 60 ? (y % 8 < 4 ? 60 : 190) : 128);
  }
  Canvas mask = ForegroundMask(w, h);
  const std::vector<M> list = {{30, 50, 0, 0}, {90, 50, 0, 0}, {30, 70, 60, 0}};
  auto fs = Minutiae(list);
  FilterMinutiae(w, h, grey.image(), mask.image(), fs.get(), 1, 1);
  // Direction 0 runs along the ridges: contrast across it. Direction 60
  // runs across them: the patch rows follow the ridges and see no change.
  EXPECT_EQ(Dirs(*fs), (std::vector<int>{0, -1, -1}));

  auto off = Minutiae(list);
  FilterMinutiae(w, h, nullptr, mask.image(), off.get(), 1, 0);
  EXPECT_EQ(Dirs(*off), (std::vector<int>{0, 0, 60})) << "grey check off";
}

}  // namespace
