// Singular points: merges neighbouring candidate blocks into clusters, places
// each cluster's point on the pixel with the most disagreeing orientations
// around it and gives it the direction along which the ridges run radially.
#include <algorithm>
#include <array>
#include <cstdint>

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

// The ring of SingularDirection around a point, the same for every point:
// the offsets (dx, dy) with |dx^2 + dy^2 - 1600| < 40 in scan order (rows
// from the top, each from the left), each with its direction from the
// centre and the offsets of the pixels of its line walk towards the centre,
// the centre excluded (at most 40 of them).
//
// The rule these lines are defined with moves the minor coordinate by two
// separate tests, acc >= 50 (minus 100, one up) and then acc <= -50 (plus
// 100, one down), where the line walk asks acc > 50, else acc <= -50. They
// part only at acc = 50 exactly, and there the two tests undo each other:
// acc stays 50 and the coordinate stays put, which is what the walk does. So
// the positions are the walk's; a test checks it for every offset.
constexpr int kRingRoom = 256;  // the ring has 248 points
constexpr int kRingReach = 40;
constexpr int kPatchSide = 2 * kRingReach + 1;
struct RingLine {
  int direction;
  int length;
  int8_t dx[kRingReach], dy[kRingReach];
  // The same pixels as indices into a patch of kPatchSide x kPatchSide
  // pixels centred on the point.
  int16_t at[kRingReach];
};
struct DirectionRing {
  int count;
  RingLine lines[kRingRoom];
};

const DirectionRing& Ring() {
  static const DirectionRing ring = [] {
    DirectionRing r{};
    for (int dy = -40; dy <= 40; ++dy) {
      for (int dx = -40; dx <= 40; ++dx) {
        const int r2 = dx * dx + dy * dy - 1600;
        if (r2 <= -40 || r2 >= 40 || r.count == kRingRoom) continue;
        RingLine& line = r.lines[r.count++];
        line.direction = DirAtan(0, 0, dx, dy);
        LineWalk walk;
        for (BeginLineWalk(dx, dy, 0, 0, &walk); !LineWalkDone(walk); AdvanceLineWalk(&walk)) {
          line.dx[line.length] = static_cast<int8_t>(walk.x);
          line.dy[line.length] = static_cast<int8_t>(walk.y);
          line.at[line.length] =
              static_cast<int16_t>((walk.y + kRingReach) * kPatchSide + walk.x + kRingReach);
          ++line.length;
        }
      }
    }
    return r;
  }();
  return ring;
}

// The mean over n pixels of their orientation difference to o, 60 for none.
inline int MeanDifference(int sum, int n) {
  return n > 0 ? sum / n : 60;
}

// Mean orientation difference between the pixels of `line` around (x0, y0)
// and the orientation o; only pixels inside the image count.
int LineMeanDifference(int width, int height, const RowImage mask, const RingLine& line, int x0,
                       int y0, int o) {
  int sum = 0;
  int count = 0;
  for (int i = 0; i < line.length; ++i) {
    const int64_t x = static_cast<int64_t>(x0) + line.dx[i];
    const int64_t y = static_cast<int64_t>(y0) + line.dy[i];
    if (x >= 0 && x < width && y >= 0 && y < height) {
      // The low seven bits: 127 (no orientation) enters as the number 127.
      sum += OrientationDifference(mask[y][x] & 127, o);
      ++count;
    }
  }
  return MeanDifference(sum, count);
}

// The same where every pixel is inside: from a patch of low seven bits.
int PatchMeanDifference(const uint8_t* patch, const RingLine& line, int o) {
  int sum = 0;
  for (int i = 0; i < line.length; ++i) {
    const int p = patch[line.at[i]];
    const int d = p > o ? p - o : o - p;
    sum += d > 60 ? 120 - d : d;
  }
  return MeanDifference(sum, line.length);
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
  const DirectionRing& ring = Ring();
  // Every line pixel lies within 40 pixels of the point on both axes: where
  // all of those are inside, their low seven bits are copied into a patch.
  const bool inside =
      static_cast<int64_t>(x0) - kRingReach >= 0 && static_cast<int64_t>(x0) + kRingReach < width &&
      static_cast<int64_t>(y0) - kRingReach >= 0 && static_cast<int64_t>(y0) + kRingReach < height;
  uint8_t patch[kPatchSide * kPatchSide];
  if (inside) {
    for (int i = 0; i < kPatchSide; ++i) {
      const uint8_t* row = mask[y0 - kRingReach + i] + (x0 - kRingReach);
      for (int j = 0; j < kPatchSide; ++j) patch[i * kPatchSide + j] = row[j] & 127;
    }
  }
  // A mean never exceeds 60, so the first ring point always sets the result.
  int best = 120;
  int result = 0;
  for (int k = 0; k < ring.count; ++k) {
    const RingLine& line = ring.lines[k];
    const int d = line.direction;
    const int o = d >= 120 ? d - 120 : d;
    const int mean = inside ? PatchMeanDifference(patch, line, o)
                            : LineMeanDifference(width, height, mask, line, x0, y0, o);
    if (mean < best) best = mean, result = d;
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

const uint8_t* NearSingularPoints::Row(int y) {
  // The reach of the marks on a row d rows from a point: the largest dx
  // with dx^2 + d^2 < 256.
  static constexpr std::array<int, 16> kReach = [] {
    std::array<int, 16> reach{};
    for (int d = 0; d < 16; ++d) {
      while ((reach[d] + 1) * (reach[d] + 1) + d * d < 256) ++reach[d];
    }
    return reach;
  }();
  uint8_t* near = near_.data();
  if (markedBegin_ < markedEnd_) std::fill(near + markedBegin_, near + markedEnd_, 0);
  markedBegin_ = width_, markedEnd_ = 0;
  for (int k = 0; k < singular_.count; ++k) {
    const int64_t dy = static_cast<int64_t>(singular_.y[k]) - y;
    if (dy <= -16 || dy >= 16) continue;
    const int reach = kReach[static_cast<size_t>(dy < 0 ? -dy : dy)];
    const int64_t sx = singular_.x[k];
    const int first = static_cast<int>(std::max<int64_t>(0, sx - reach));
    const int last = static_cast<int>(std::min<int64_t>(width_ - 1, sx + reach));
    if (first > last) continue;
    std::fill(near + first, near + last + 1, 1);
    markedBegin_ = std::min(markedBegin_, first), markedEnd_ = std::max(markedEnd_, last + 1);
  }
  return near;
}

}  // namespace vamor
