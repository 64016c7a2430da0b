#include "core/angles.h"

namespace vamor {
namespace {

// Squares of 0..8192, filled when the program is compiled.
struct Squares {
  int32_t value[8193];
  constexpr Squares() : value() {
    for (int i = 0; i <= 8192; ++i) value[i] = i * i;
  }
};
constexpr Squares kSquares;

}  // namespace

// The arctangent, sine and cosine tables are in angle_tables.cpp, written by
// scripts/gen_angle_tables.py.
const int32_t (&SquareTable)[8193] = kSquares.value;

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
  int g = AtanTable[v][u];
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
  const int32_t* sq = kSquares.value;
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
