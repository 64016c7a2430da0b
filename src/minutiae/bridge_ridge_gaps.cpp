// Joins two ridge endings that face each other across a short gap.
#include <algorithm>

#include "core/angles.h"
#include "minutiae/minutiae.h"

namespace vamor {
namespace {

constexpr int kSearchRadius = 15;
constexpr int kMinTraceSteps = 4;
constexpr int kMinFacingDifference = 110;  // 165 degrees

// Tests (x2, y2) as the partner of the ending (x1, y1), whose own ridge runs
// in direction d1 and is removed from the skeleton for the time of the test.
// The partner's ridge is traced too and written back before returning.
bool PartnerAccepted(int width, int height, RowImage skeleton, int x1, int y1, int d1, int x2,
                     int y2) {
  if (CrossingNumber(skeleton, x2, y2) != 1) return false;
  if (SegmentBlocked(x1, y1, x2, y2, skeleton) != 0) return false;
  const int d2 = DirAtan(x1, y1, x2, y2);
  if (DirectionDifference(d2, d1) < kMinFacingDifference) return false;
  PeelPath path;
  const PeelOutcome own =
      PeelTrace(width, height, skeleton, x2, y2, kBridgeTrace, &path, nullptr, 0);
  RestorePath(skeleton, path, 0);
  if (own.steps < kMinTraceSteps) return false;
  const int t = DirAtan(x2, y2, own.x, own.y);
  const int back = (d2 + 120) % 240;
  return DirectionDifference(t, back) >= kMinFacingDifference;
}

}  // namespace

void BridgeRidgeGaps(int width, int height, RowImage skeleton, const RowImage mask) {
  for (int y = 1; y <= height - 2; ++y) {
    // Only ridge pixels can be endings.
    for (int x = NextRidgePixel(skeleton[y], 1, width - 1); x <= width - 2;
         x = NextRidgePixel(skeleton[y], x + 1, width - 1)) {
      if ((mask[y][x] & 128) != 0 || CrossingNumber(skeleton, x, y) != 1) continue;
      PeelPath first;
      const PeelOutcome trace =
          PeelTrace(width, height, skeleton, x, y, kBridgeTrace, &first, nullptr, 0);
      if (trace.steps >= kMinTraceSteps) {
        // From the ending back into its own ridge; a partner must lie almost
        // straight ahead on the other side.
        const int d1 = DirAtan(x, y, trace.x, trace.y);
        const int top = std::max(y - kSearchRadius, 1);
        const int bottom = std::min(y + kSearchRadius, height - 2);
        const int left = std::max(x - kSearchRadius, 1);
        const int right = std::min(x + kSearchRadius, width - 2);
        bool bridged = false;
        for (int r = top; r <= bottom && !bridged; ++r) {
          for (int c = left; c <= right && !bridged; ++c) {
            if (PartnerAccepted(width, height, skeleton, x, y, d1, c, r)) {
              DrawRidgeLine(x, y, c, r, skeleton);
              bridged = true;
            }
          }
        }
      }
      RestorePath(skeleton, first, 0);
    }
  }
}

}  // namespace vamor
