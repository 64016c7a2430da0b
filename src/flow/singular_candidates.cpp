// Singular point candidates: blocks around which the block orientation field
// turns by a half or a whole turn, by the Poincare index on two block rings.
#include "flow/flow.h"

namespace vamor {
namespace {

// (row offset, column offset), clockwise on screen from the upper left.
constexpr int kInner[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};
constexpr int kOuter[12][2] = {{-2, -1}, {-2, 0}, {-2, 1}, {-1, 2}, {0, 2},  {1, 2},
                               {2, 1},   {2, 0},  {2, -1}, {1, -2}, {0, -2}, {-1, -2}};

inline int FoldDirection(int d) {
  d = d < 0 ? -d : d;
  return d > 120 ? 240 - d : d;
}

}  // namespace

int PoincareIndex(const int* ring, int n) {
  if (n <= 0) return 0;
  // prev is followed as a direction, so each orientation is taken in
  // whichever of its two directions lies nearer.
  int prev = ring[n - 1];
  int total = 0;
  for (int i = 0; i < n; ++i) {
    int a = ring[i];
    const int d1 = FoldDirection(prev - a);
    const int d2 = FoldDirection(prev - (a + 120));
    // A right-angle change leaves the sense of turning undecided.
    if (d1 == d2) return 0;
    if (d2 < d1) a += 120;
    int step = a - prev;
    if (step > 120) step -= 240;
    if (step < -120) step += 240;
    total += step;
    prev = a;
  }
  return total / 120;
}

void FindSingularCandidates(int cols, int rows, const RowImage blockOrientation,
                            SingularCandidates* candidates) {
  candidates->count = 0;
  for (int i = 2; i <= rows - 3; ++i) {
    for (int j = 2; j <= cols - 3; ++j) {
      int inner[8];
      int outer[12];
      bool complete = true;
      for (int k = 0; k < 8 && complete; ++k) {
        inner[k] = blockOrientation[i + kInner[k][0]][j + kInner[k][1]];
        complete = inner[k] != 255;
      }
      for (int k = 0; k < 12 && complete; ++k) {
        outer[k] = blockOrientation[i + kOuter[k][0]][j + kOuter[k][1]];
        complete = outer[k] != 255;
      }
      if (!complete) continue;
      // Most blocks lie in smooth flow, where the inner ring already rules
      // the block out.
      const int d = PoincareIndex(inner, 8);
      if (d == 0) continue;
      const int e = PoincareIndex(outer, 12);
      if (e == 0 || (d > 0) != (e > 0)) continue;
      // The record holds 64; later candidates are ignored so that the
      // singular points stay within the feature set's room.
      if (candidates->count >= kMaxSingular) return;
      candidates->column[candidates->count] = j;
      candidates->row[candidates->count] = i;
      candidates->index[candidates->count] = e;
      ++candidates->count;
    }
  }
}

}  // namespace vamor
