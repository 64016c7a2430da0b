// Singular points: merges neighbouring candidate blocks into clusters, places
// each cluster's point on the pixel with the most disagreeing orientations
// around it and gives it the direction along which the ridges run radially.
#include <algorithm>

#include "core/angles.h"
#include "core/line_walk.h"
#include "core/simd.h"
#include "flow/flow.h"
#include "flow/flow_kernels.h"

namespace vamor {
namespace {

struct Member {
  int column, row, index;
};

// Mean orientation difference between the pixels of the line walk from
// (x, y) towards (x0, y0), the end excluded, and the orientation o. Only
// pixels inside the image count; 60 when none does.
//
// The rule this mean is defined with moves the minor coordinate by two
// separate tests, acc >= 50 (minus 100, one up) and then acc <= -50 (plus
// 100, one down), where the line walk asks acc > 50, else acc <= -50. They
// part only at acc = 50 exactly, and there the two tests undo each other:
// acc stays 50 and the coordinate stays put, which is what the walk does. So
// the positions are the walk's; a test checks it for every offset.
int LineMeanDifference(int width, int height, const RowImage mask, int x, int y, int x0, int y0,
                       int o) {
  int sum = 0;
  int count = 0;
  LineWalk walk;
  BeginLineWalk(x, y, x0, y0, &walk);
  for (; !LineWalkDone(walk); AdvanceLineWalk(&walk)) {
    if (walk.x >= 0 && walk.x < width && walk.y >= 0 && walk.y < height) {
      // The low seven bits: 127 (no orientation) enters as the number 127.
      sum += OrientationDifference(mask[walk.y][walk.x] & 127, o);
      ++count;
    }
  }
  return count > 0 ? sum / count : 60;
}

}  // namespace

int SingularStrength(int width, int height, const RowImage mask, int y, int x) {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const int c = mask[y][x] & 127;
  if (c == kNoOrientation) return 0;
  int score = 0;
  for (int yy = y - 2; yy <= y + 2; ++yy) {
    if (yy < 0 || yy >= height) continue;
    for (int xx = x - 2; xx <= x + 2; ++xx) {
      if (xx < 0 || xx >= width) continue;
      const int o = mask[yy][xx] & 127;
      if (o != kNoOrientation) score += OrientationDifference(c, o);
    }
  }
  return score;
}

void SingularStrengthRow(int width, int height, const RowImage mask, int y, int x, int n,
                         int32_t* strength) {
  int done = 0;
  if constexpr (kSse2Forms) {
    if (ActiveSimdLevel() != SimdLevel::Plain && y >= 2 && y + 2 < height && x >= 2 &&
        x + n + 1 < width) {
      const uint8_t* rows[5] = {mask[y - 2], mask[y - 1], mask[y], mask[y + 1], mask[y + 2]};
      done = SingularStrengthsSse2(rows, x, n, strength);
    }
  }
  for (int i = done; i < n; ++i) strength[i] = SingularStrength(width, height, mask, y, x + i);
}

int SingularDirection(int width, int height, const RowImage mask, int y0, int x0) {
  // A mean never exceeds 60, so the first ring point always sets the result.
  int best = 120;
  int result = 0;
  for (int y = y0 - 40; y <= y0 + 40; ++y) {
    for (int x = x0 - 40; x <= x0 + 40; ++x) {
      const int r2 = (x0 - x) * (x0 - x) + (y0 - y) * (y0 - y) - 1600;
      if (r2 <= -40 || r2 >= 40) continue;
      const int d = DirAtan(x0, y0, x, y);
      const int o = d >= 120 ? d - 120 : d;
      const int mean = LineMeanDifference(width, height, mask, x, y, x0, y0, o);
      if (mean < best) best = mean, result = d;
    }
  }
  return result;
}

void LocateSingularPoints(int width, int height, const RowImage mask,
                          SingularCandidates* candidates, FeatureSet* featureSet) {
  featureSet->singularCount = 0;
  const int count = std::min(candidates->count, kMaxSingular);
  int remaining = 0;
  for (int c = 0; c < count; ++c) remaining += candidates->index[c] != 0;
  Member members[kMaxSingular];
  while (remaining > 0) {
    // The cluster: every candidate 8-connected to the first one not taken.
    int size = 0;
    for (bool grew = true; grew;) {
      grew = false;
      for (int c = 0; c < count; ++c) {
        if (candidates->index[c] == 0) continue;
        bool joins = size == 0;
        for (int m = 0; m < size && !joins; ++m) {
          const int dr = candidates->row[c] - members[m].row;
          const int dc = candidates->column[c] - members[m].column;
          joins = dr * dr + dc * dc < 4;
        }
        if (!joins) continue;
        members[size++] = {candidates->column[c], candidates->row[c], candidates->index[c]};
        candidates->index[c] = 0;
        --remaining;
        grew = true;
      }
    }
    bool sameIndex = true;
    for (int m = 1; m < size; ++m) sameIndex = sameIndex && members[m].index == members[0].index;
    if (!sameIndex) continue;

    // Strengths a row at a time, scanned in the search order.
    int32_t strength[33];
    int best = -1;
    int bx = 0;
    int by = 0;
    for (int m = 0; m < size; ++m) {
      const int x0 = 16 * members[m].column;
      for (int y = 16 * members[m].row; y < 16 * members[m].row + 16; ++y) {
        SingularStrengthRow(width, height, mask, y, x0, 16, strength);
        for (int i = 0; i < 16; ++i) {
          if (strength[i] > best) best = strength[i], bx = x0 + i, by = y;
        }
      }
    }
    // The refinement window stays centred on the coarse position.
    int px = bx;
    int py = by;
    for (int y = by - 16; y <= by + 16; ++y) {
      SingularStrengthRow(width, height, mask, y, bx - 16, 33, strength);
      for (int i = 0; i < 33; ++i) {
        if (strength[i] > best) best = strength[i], px = bx - 16 + i, py = y;
      }
    }
    const int n = featureSet->singularCount++;
    featureSet->singularX[n] = px;
    featureSet->singularY[n] = py;
    featureSet->singularDir[n] = SingularDirection(width, height, mask, py, px);
    featureSet->singularType[n] = members[0].index;
  }
}

void MarkNearSingularPoints(int width, int y, const SingularPointList& singular, uint8_t* near) {
  std::fill(near, near + width, 0);
  const int* sx = singular.x;
  const int* sy = singular.y;
  for (int k = 0; k < singular.count; ++k) {
    const int64_t dy = static_cast<int64_t>(sy[k]) - y;
    const int64_t room = 256 - dy * dy;  // dx * dx must stay below it
    if (room <= 0) continue;
    int64_t reach = 0;
    while ((reach + 1) * (reach + 1) < room) ++reach;
    const int64_t first = std::max<int64_t>(0, sx[k] - reach);
    const int64_t last = std::min<int64_t>(width - 1, sx[k] + reach);
    for (int64_t x = first; x <= last; ++x) near[x] = 1;
  }
}

}  // namespace vamor
