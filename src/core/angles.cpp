#include "core/angles.h"

#include <cmath>

namespace vamor {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Every entry lies far from a rounding tie (at least 0.0007 for the arctangent,
// 0.019 for sine and cosine), so any correctly working libm builds the same
// tables; a test checks the known values.
struct Tables {
  int32_t atan[50][50];
  int32_t square[8193];
  int32_t sine[240];
  int32_t cosine[240];

  Tables() {
    for (int r = 0; r < 50; ++r) {
      for (int c = 0; c < 50; ++c) {
        atan[r][c] = (r == 0 && c == 0)
                         ? 60
                         : static_cast<int32_t>(std::lround(std::atan2(r, c) * 120.0 / kPi));
      }
    }
    for (int i = 0; i <= 8192; ++i) square[i] = i * i;
    for (int i = 0; i < 240; ++i) {
      double a = i * 1.5 * kPi / 180.0;
      sine[i] = static_cast<int32_t>(std::lround(10000.0 * std::sin(a)));
      cosine[i] = static_cast<int32_t>(std::lround(10000.0 * std::cos(a)));
    }
  }
};

// Built on first use (thread-safe local static), so the tables exist before
// any static initialiser of another file could read them.
const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

const int32_t (&AtanTable)[50][50] = GetTables().atan;
const int32_t (&SquareTable)[8193] = GetTables().square;
const int32_t (&SineTable)[240] = GetTables().sine;
const int32_t (&CosineTable)[240] = GetTables().cosine;

int DirAtan(int x1, int y1, int x2, int y2) {
  // Differences in 64 bits: coordinates far apart must not overflow.
  int64_t dx = static_cast<int64_t>(x2) - x1;
  int64_t dy = static_cast<int64_t>(y2) - y1;
  int64_t u = dx < 0 ? -dx : dx;
  int64_t v = dy < 0 ? -dy : dy;
  while (u >= 50 || v >= 50) {
    u >>= 1;
    v >>= 1;
  }
  int g = GetTables().atan[v][u];
  if (dx > 0) {
    if (dy < 0) g = 240 - g;
  } else if (dy > 0) {
    g = 120 - g;
  } else {
    g = g + 120;
  }
  if (g < 0) g += 240;
  if (g >= 240) g -= 240;
  return g;
}

int IntHypot(int a, int b) {
  // Compared as unsigned, a negative argument (never passed by the callers,
  // which take absolute differences) counts as too long instead of indexing
  // before the table.
  if (static_cast<unsigned>(a) >= 8193u || static_cast<unsigned>(b) >= 8193u) return 8193;
  const int32_t* sq = GetTables().square;
  int32_t s = sq[a] + sq[b];
  if (s >= 67108864) return 8193;
  int r = 8192;
  int step = 8192;
  for (int i = 0; i < 13; ++i) {
    step /= 2;
    if (sq[r] > s) {
      r -= step;
    } else {
      r += step;
    }
  }
  return r;
}

}  // namespace vamor
