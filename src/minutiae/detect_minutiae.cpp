// Records every ridge ending and bifurcation of the foreground with its
// direction along the skeleton and the orientation spread around it.
#include "core/angles.h"
#include "core/simd.h"
#include "minutiae/minutiae.h"
#include "minutiae/minutiae_kernels.h"

namespace vamor {
namespace {

constexpr int kEndingSteps = 20;
constexpr int kMinBranchSteps = 10;
constexpr int kNotMeasurable = -20;
constexpr int kBranchTooShort = -666;
constexpr int kSpreadRadius = 10;

int Bisector(int p, int q) {
  const int d = p > q ? p - q : q - p;
  if (d <= 120) return (p + q) / 2;
  return ((240 - d) / 2 + (p > q ? p : q)) % 240;
}

}  // namespace

int EndingDirection(int width, int height, RowImage skeleton, int x, int y) {
  PeelPath path;
  const PeelOutcome trace =
      PeelTrace(width, height, skeleton, x, y, kEndingTrace, &path, nullptr, 0);
  RestorePath(skeleton, path, 0);
  if (trace.steps < kEndingSteps) return kNotMeasurable;
  return DirAtan(x, y, trace.x, trace.y);
}

int BifurcationDirection(int width, int height, RowImage skeleton, int x, int y) {
  // Earlier branches stay removed while later ones are traced.
  PeelPath paths[3];
  int dirs[3] = {0, 0, 0};
  int traced = 0;
  bool tooShort = false;
  for (int b = 0; b < 3; ++b) {
    const PeelOutcome trace =
        PeelTrace(width, height, skeleton, x, y, kBifurcationTrace, &paths[b], nullptr, 0);
    ++traced;
    if (trace.steps < kMinBranchSteps) {
      tooShort = true;
      break;
    }
    dirs[b] = DirAtan(x, y, trace.x, trace.y);
  }
  for (int b = 0; b < traced; ++b) RestorePath(skeleton, paths[b], 0);
  if (tooShort) return kBranchTooShort;

  // The closest pair gives the direction; the first pair in this order wins
  // a tie.
  const int pairs[3][2] = {{dirs[2], dirs[1]}, {dirs[1], dirs[0]}, {dirs[2], dirs[0]}};
  int chosen = 0;
  int smallest = DirectionDifference(pairs[0][0], pairs[0][1]);
  int largest = smallest;
  for (int i = 1; i < 3; ++i) {
    const int d = DirectionDifference(pairs[i][0], pairs[i][1]);
    if (d < smallest) {
      smallest = d;
      chosen = i;
    }
    if (d > largest) largest = d;
  }
  if (smallest == 0 || largest < 60) return kNotMeasurable;
  return Bisector(pairs[chosen][0], pairs[chosen][1]);
}

int OrientationSpread(int width, int height, const uint8_t* const* mask, int x, int y, int radius) {
  const int centre = mask[y][x] & 127;
  if (centre == kNoOrientation) return 0;
  const int top = y - radius < 0 ? 0 : y - radius;
  const int bottom = y + radius > height - 1 ? height - 1 : y + radius;
  const int left = x - radius < 0 ? 0 : x - radius;
  const int right = x + radius > width - 1 ? width - 1 : x + radius;
  int64_t sum = 0;
  int64_t count = 0;
  bool done = false;
  if constexpr (kSse2Forms) {
    if (ActiveSimdLevel() != SimdLevel::Plain && right - left + 1 >= 16) {
      OrientationSpreadSumsSse2(mask, top, bottom, left, right, centre, &sum, &count);
      done = true;
    }
  }
  for (int r = top; !done && r <= bottom; ++r) {
    for (int c = left; c <= right; ++c) {
      const int o = mask[r][c] & 127;  // background pixels count too
      if (o == kNoOrientation) continue;
      sum += OrientationDifference(o, centre);
      ++count;
    }
  }
  if (count == 0) return 0;
  return static_cast<int>(sum * 255 / (count * 60));
}

void DetectMinutiae(int width, int height, RowImage skeleton, const RowImage mask,
                    FeatureSet* featureSet) {
  featureSet->minutiaCount = 0;
  for (int y = 2; y <= height - 3; ++y) {
    // Endings and bifurcations of the foreground; the direction traces
    // leave the skeleton as they found it.
    for (int x = NextCrossingPixel(skeleton, mask, y, 2, width - 2, kEndingCount | kForkCount);
         x <= width - 3;
         x = NextCrossingPixel(skeleton, mask, y, x + 1, width - 2, kEndingCount | kForkCount)) {
      const int crossing = CrossingNumber(skeleton, x, y);
      // A full list drops further minutiae; the scan goes on regardless.
      const int n = featureSet->minutiaCount;
      if (n >= kMaxMinutiae) continue;
      int dir = 0;
      int type = 0;
      if (crossing == 1) {
        dir = EndingDirection(width, height, skeleton, x, y);
        type = 0;
      } else {
        dir = BifurcationDirection(width, height, skeleton, x, y);
        type = 1;
      }
      featureSet->minutiaX[n] = x;
      featureSet->minutiaY[n] = y;
      featureSet->minutiaDir[n] = dir;  // negative: not measurable, deleted later
      featureSet->minutiaType[n] = type;
      featureSet->minutiaSpread[n] = OrientationSpread(width, height, mask, x, y, kSpreadRadius);
      featureSet->minutiaCount = n + 1;
    }
  }
}

}  // namespace vamor
