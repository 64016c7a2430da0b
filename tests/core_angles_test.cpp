// Integer trigonometry: the lookup tables, DirAtan and IntHypot, against
// worked cases and against their direct floating-point definitions.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <random>

#include "core/angles.h"

namespace {

using namespace vamor;

constexpr double kPi = 3.14159265358979323846;

TEST(Angles, TableValues) {
  const int sine[] = {0, 262, 523, 785};
  const int cosine[] = {10000, 9997, 9986, 9969};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(SineTable[i], sine[i]) << i;
    EXPECT_EQ(CosineTable[i], cosine[i]) << i;
  }
  EXPECT_EQ(SineTable[20], 5000);  // 30 degrees
  EXPECT_EQ(SineTable[30], 7071);  // 45 degrees
  EXPECT_EQ(SineTable[60], 10000);
  EXPECT_EQ(CosineTable[120], -10000);
  EXPECT_EQ(CosineTable[40], 5000);
  EXPECT_EQ(SquareTable[0], 0);
  EXPECT_EQ(SquareTable[8192], 67108864);
  EXPECT_EQ(AtanTable[0][0], 60);
  EXPECT_EQ(AtanTable[1][2], 18);   // 26.57 degrees / 1.5 = 17.7
  EXPECT_EQ(AtanTable[49][1], 59);  // 88.83 degrees / 1.5 = 59.2
  for (int k = 1; k < 50; ++k) {
    EXPECT_EQ(AtanTable[0][k], 0) << k;
    EXPECT_EQ(AtanTable[k][0], 60) << k;
    EXPECT_EQ(AtanTable[k][k], 30) << k;
  }
  // The rounding has no ties, so the tables keep the symmetries of sine and cosine.
  for (int i = 0; i < 240; ++i) {
    EXPECT_EQ(SineTable[i], CosineTable[(i + 180) % 240]) << i;
    EXPECT_EQ(SineTable[(i + 120) % 240], -SineTable[i]) << i;
    EXPECT_EQ(SineTable[(240 + 120 - i) % 240], SineTable[i]) << i;
  }
}

// The compiled-in tables are what their definitions give on this platform,
// so the generator and the definitions cannot drift apart.
TEST(Angles, TablesEqualTheirDefinitions) {
  for (int r = 0; r < 50; ++r) {
    for (int c = 0; c < 50; ++c) {
      const long want = r == 0 && c == 0 ? 60 : std::lround(std::atan2(r, c) * 120.0 / kPi);
      EXPECT_EQ(AtanTable[r][c], want) << r << "," << c;
    }
  }
  for (int i = 0; i < 240; ++i) {
    const double a = i * 1.5 * kPi / 180.0;
    EXPECT_EQ(SineTable[i], std::lround(10000.0 * std::sin(a))) << i;
    EXPECT_EQ(CosineTable[i], std::lround(10000.0 * std::cos(a))) << i;
  }
  for (int i = 0; i <= 8192; ++i) ASSERT_EQ(SquareTable[i], i * i) << i;
}

TEST(Angles, DirAtanCases) {
  struct Case {
    int x1, y1, x2, y2, want;
  } cases[] = {
      {0, 0, 10, 0, 0},
      {0, 0, 0, 10, 60},
      {0, 0, -10, 0, 120},
      {0, 0, 0, -10, 180},
      {0, 0, 10, 10, 30},
      {0, 0, 10, -10, 210},
      {5, 5, 5, 5, 180},     // equal points
      {0, 0, 1000, 1, 0},    // halves to (31, 0)
      {0, 0, 1, -100, 180},  // halves to (0, 25); the signs of the unhalved values decide
      {0, 0, 1, 100, 60},
      {0, 0, -1, 100, 60},
      {0, 0, -1, -100, 180},
      {0, 0, -100, 1, 120},
      {0, 0, -100, -1, 120},
      {3, 4, 2, 4, 120},
      {INT_MIN, 0, INT_MAX, 0, 0},  // differences beyond 32 bits
      {0, INT_MAX, 0, INT_MIN, 180},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(DirAtan(k.x1, k.y1, k.x2, k.y2), k.want)
        << "(" << k.x1 << "," << k.y1 << ")->(" << k.x2 << "," << k.y2 << ")";
  }
}

// The slow definition: halve the magnitudes together until both are below
// 50, then round the angle of the halved vector with the original signs.
int DirAtanDefinition(int64_t dx, int64_t dy) {
  int64_t u = std::llabs(dx);
  int64_t v = std::llabs(dy);
  while (u >= 50 || v >= 50) {
    u /= 2;
    v /= 2;
  }
  const double x = dx < 0 ? -static_cast<double>(u) : static_cast<double>(u);
  const double y = dy < 0 ? -static_cast<double>(v) : static_cast<double>(v);
  long g = std::lround(std::atan2(y, x) * 120.0 / kPi);
  return static_cast<int>(((g % 240) + 240) % 240);
}

TEST(Angles, DirAtanMatchesItsDefinition) {
  for (int dy = -130; dy <= 130; ++dy) {
    for (int dx = -130; dx <= 130; ++dx) {
      if (dx == 0 && dy == 0) continue;
      ASSERT_EQ(DirAtan(7, -3, 7 + dx, -3 + dy), DirAtanDefinition(dx, dy)) << dx << "," << dy;
    }
  }
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coord(-1000000, 1000000);
  for (int i = 0; i < 100000; ++i) {
    const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
    if (x1 == x2 && y1 == y2) continue;
    ASSERT_EQ(DirAtan(x1, y1, x2, y2), DirAtanDefinition(int64_t{x2} - x1, int64_t{y2} - y1));
  }
}

TEST(Angles, IntHypotCases) {
  struct Case {
    int a, b, want;
  } cases[] = {
      {0, 0, 1},       {3, 4, 5},          {6, 8, 11},         {0, 10, 11},     {0, 11, 11},
      {1, 1, 1},       {4000, 4000, 5657}, {8191, 0, 8191},    {8192, 0, 8193}, {8193, 0, 8193},
      {0, 8192, 8193}, {6000, 6000, 8193}, {5792, 5792, 8191},  // s just below 8192^2
      {-1, 0, 8193},   {0, INT_MIN, 8193},  // negative: no read before the table
  };
  for (const Case& k : cases) EXPECT_EQ(IntHypot(k.a, k.b), k.want) << k.a << "," << k.b;
}

// The integer square root with its lowest bit set, or 8193 past the table.
TEST(Angles, IntHypotMatchesItsDefinition) {
  auto definition = [](int a, int b) {
    const int64_t s = int64_t{a} * a + int64_t{b} * b;
    if (a >= 8193 || b >= 8193 || s >= int64_t{8192} * 8192) return 8193;
    int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(s)));
    while (r * r > s) --r;
    while ((r + 1) * (r + 1) <= s) ++r;
    return static_cast<int>(r | 1);
  };
  for (int a = 0; a < 200; ++a) {
    for (int b = 0; b < 200; ++b) ASSERT_EQ(IntHypot(a, b), definition(a, b)) << a << "," << b;
  }
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> len(0, 8300);
  for (int i = 0; i < 200000; ++i) {
    const int a = len(rng), b = len(rng);
    ASSERT_EQ(IntHypot(a, b), definition(a, b)) << a << "," << b;
  }
}

TEST(Angles, DifferencesFold) {
  EXPECT_EQ(DirectionDifference(10, 230), 20);
  EXPECT_EQ(DirectionDifference(0, 120), 120);
  EXPECT_EQ(DirectionDifference(239, 0), 1);
  EXPECT_EQ(OrientationDifference(5, 115), 10);
  EXPECT_EQ(OrientationDifference(0, 60), 60);
  EXPECT_EQ(OrientationDifference(30, 100), 50);
}

}  // namespace
