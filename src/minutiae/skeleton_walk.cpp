// Tools shared by every stage that reads or edits the skeleton: the ring and
// its crossing number, the follow order, the line walk and the peel trace.
#include "core/simd.h"
#include "minutiae/minutiae.h"
#include "minutiae/minutiae_kernels.h"

namespace vamor {

void ReadRing(const uint8_t* const* image, int x, int y, uint8_t ring[8]) {
  for (int i = 0; i < 8; ++i) ring[i] = image[y + kRingDy[i]][x + kRingDx[i]];
}

int TransitionCount(const uint8_t ring[8]) {
  int count = 0;
  for (int i = 0; i < 8; ++i) {
    if (ring[i] == 255 && ring[(i + 1) & 7] == 0) ++count;
  }
  return count;
}

int CrossingNumber(const uint8_t* const* image, int x, int y) {
  if (image[y][x] != 0) return -1;
  uint8_t ring[8];
  ReadRing(image, x, y, ring);
  return TransitionCount(ring);
}

int NextRidgePixel(const uint8_t* row, int x, int end) {
  if constexpr (kSse2Forms) {
    if (ActiveSimdLevel() != SimdLevel::Plain) return NextRidgePixelSse2(row, x, end);
  }
  for (; x < end; ++x) {
    if (row[x] == 0) return x;
  }
  return end;
}

int NextCrossingPixel(const uint8_t* const* image, const uint8_t* const* mask, int y, int x,
                      int end, unsigned counts) {
  const uint8_t* row = image[y];
  const uint8_t* maskRow = mask[y];
  for (;;) {
    if constexpr (kAvx2Forms) {
      if (ActiveSimdLevel() >= SimdLevel::Avx2) {
        x = NextCrossingPixelAvx2(image[y - 1], row, image[y + 1], maskRow, x, end, counts);
      }
    }
    if constexpr (kSse2Forms) {
      if (ActiveSimdLevel() != SimdLevel::Plain) {
        x = NextCrossingPixelSse2(image[y - 1], row, image[y + 1], maskRow, x, end, counts);
      }
    }
    // The plain scan, which also tests each pixel of the group the vector
    // form stopped in, and finishes the row.
    x = NextRidgePixel(row, x, end);
    if (x >= end) return end;
    if ((maskRow[x] & 128) == 0) {
      uint8_t ring[8];
      ReadRing(image, x, y, ring);
      if (((counts >> TransitionCount(ring)) & 1) != 0) return x;
    }
    ++x;
  }
}

void FollowStep(const uint8_t ring[8], int* x, int* y) {
  // Side neighbours first, then corners.
  static const int kOrder[8] = {0, 2, 4, 6, 1, 3, 5, 7};
  for (int i : kOrder) {
    if (ring[i] == 0) {
      *x += kRingDx[i];
      *y += kRingDy[i];
      return;
    }
  }
}

int SegmentBlocked(int x1, int y1, int x2, int y2, const uint8_t* const* image) {
  if (x1 == x2 && y1 == y2) return 1;
  LineWalk walk;
  BeginLineWalk(x1, y1, x2, y2, &walk);
  // The start is not examined; the end is never visited.
  AdvanceLineWalk(&walk);
  for (; !LineWalkDone(walk); AdvanceLineWalk(&walk)) {
    if (image[walk.y][walk.x] == 0) return 1;
  }
  return 0;
}

void DrawRidgeLine(int x1, int y1, int x2, int y2, RowImage image) {
  if (x1 == x2 && y1 == y2) return;
  image[y2][x2] = 0;
  LineWalk walk;
  BeginLineWalk(x1, y1, x2, y2, &walk);
  for (; !LineWalkDone(walk); AdvanceLineWalk(&walk)) image[walk.y][walk.x] = 0;
}

namespace {

bool InBounds(int width, int height, int margin, int x, int y) {
  return x >= margin && x <= width - 1 - margin && y >= margin && y <= height - 1 - margin;
}

bool OnEarlierPath(const PeelPath* const* earlier, int earlierCount, int x, int y) {
  for (int p = 0; p < earlierCount; ++p) {
    for (int i = 2; i < earlier[p]->length; ++i) {
      if (earlier[p]->x[i] == x && earlier[p]->y[i] == y) return true;
    }
  }
  return false;
}

// Positions from entry 2 on of the earlier paths, folded onto a 32 x 32
// torus: a position whose bit is clear lies on none of them, which spares the
// scan of the lists at almost every step of a trace.
// Without earlier paths the map is never read, nor cleared.
struct EarlierPositions {
  uint32_t rows[32];

  EarlierPositions(const PeelPath* const* earlier, int earlierCount) {
    if (earlierCount <= 0) return;
    for (uint32_t& row : rows) row = 0;
    for (int p = 0; p < earlierCount; ++p) {
      for (int i = 2; i < earlier[p]->length; ++i) {
        rows[earlier[p]->y[i] & 31] |= uint32_t{1} << (earlier[p]->x[i] & 31);
      }
    }
  }
  bool MayHold(int x, int y) const { return ((rows[y & 31] >> (x & 31)) & 1) != 0; }
};

// Side neighbours of the start pixel cut off for the trace's second step,
// so that a branch leaving straight up, down, left or right cannot step
// sideways into the first pixel of a neighbouring branch.
struct SideCutState {
  int count = 0;
  int x[4];
  int y[4];
  uint8_t saved[4];

  void Cut(RowImage image, int sx, int sy, int ringIndex, const uint8_t ring[8]) {
    x[count] = sx + kRingDx[ringIndex];
    y[count] = sy + kRingDy[ringIndex];
    saved[count] = ring[ringIndex];
    image[y[count]][x[count]] = 255;
    ++count;
  }
  void Restore(RowImage image) {
    for (int i = 0; i < count; ++i) image[y[i]][x[i]] = saved[i];
    count = 0;
  }
};

}  // namespace

PeelOutcome PeelTrace(int width, int height, RowImage image, int x, int y, const PeelRules& rules,
                      PeelPath* path, const PeelPath* const* earlier, int earlierCount) {
  const int startX = x;
  const int startY = y;
  const int limit = rules.stepLimit < kMaxPeelSteps ? rules.stepLimit : kMaxPeelSteps;
  path->length = 0;
  SideCutState cut;
  const int earlierPaths = earlier != nullptr ? earlierCount : 0;
  const EarlierPositions onEarlier(earlier, earlierPaths);
  PeelOutcome outcome{PeelStop::kLimit, 0, x, y, 0};
  int steps = 0;
  for (;;) {
    if (!InBounds(width, height, rules.margin, x, y)) {
      outcome.stop = PeelStop::kBounds;
      break;
    }
    uint8_t ring[8];
    ReadRing(image, x, y, ring);
    const int count = TransitionCount(ring);
    if (earlierPaths > 0 && onEarlier.MayHold(x, y) && OnEarlierPath(earlier, earlierPaths, x, y)) {
      path->x[path->length] = x;
      path->y[path->length] = y;
      ++path->length;
      image[y][x] = 255;
      outcome.stop = PeelStop::kEarlier;
      break;
    }
    if (steps >= rules.waivedSteps && count != 1) {
      outcome.stop = PeelStop::kRule;
      outcome.count = count;
      break;
    }
    path->x[path->length] = x;
    path->y[path->length] = y;
    ++path->length;
    image[y][x] = 255;
    const int fromX = x;
    const int fromY = y;
    FollowStep(ring, &x, &y);
    if (steps == 0 && rules.sideCut != SideCut::kNone) {
      const bool rightAngle = (ring[0] == 0 && ring[2] == 0) || (ring[2] == 0 && ring[4] == 0) ||
                              (ring[4] == 0 && ring[6] == 0) || (ring[6] == 0 && ring[0] == 0);
      if (rules.sideCut == SideCut::kAlways || rightAngle) {
        if (x == fromX) {  // kept the column (or no move)
          cut.Cut(image, startX, startY, 2, ring);
          cut.Cut(image, startX, startY, 6, ring);
        }
        if (y == fromY) {  // kept the row (or no move)
          cut.Cut(image, startX, startY, 0, ring);
          cut.Cut(image, startX, startY, 4, ring);
        }
      }
    } else if (steps == 1) {
      cut.Restore(image);
    }
    ++steps;
    if (steps >= limit) {
      outcome.stop = PeelStop::kLimit;
      break;
    }
  }
  cut.Restore(image);
  outcome.steps = steps;
  outcome.x = x;
  outcome.y = y;
  return outcome;
}

void RestorePath(RowImage image, const PeelPath& path, uint8_t value) {
  for (int i = 0; i < path.length; ++i) image[path.y[i]][path.x[i]] = value;
}

}  // namespace vamor
