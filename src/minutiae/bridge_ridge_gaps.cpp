// Joins two ridge endings that face each other across a short gap.
#include <algorithm>
#include <cstdint>

#include "core/angles.h"
#include "minutiae/minutiae.h"

namespace vamor {
namespace {

constexpr int kSearchRadius = 15;
constexpr int kMinTraceSteps = 4;
constexpr int kMinFacingDifference = 110;  // 165 degrees

// The facing test needs nothing but the offset from the ending, so for each
// ending direction d1 the offsets of the search window that face away from it
// (DirAtan to the offset at least kMinFacingDifference from d1) are listed
// once, row by row from the top, each row from the left: the scan order of
// the window. The partner tests are plain reads of the skeleton, so taking
// the facing test first does not change which partner is found; it only
// spares the crossing number and the blocked-segment walk for the many
// pixels that do not lie ahead (on unthinned ridges almost every edge pixel
// is an ending).
struct SearchOffset {
  int8_t dx, dy;
  uint8_t dir;  // DirAtan to the offset
};

// Every offset faces away from exactly 21 ending directions (its own
// direction reversed, give or take 10), so the lists hold 21 entries per
// offset in all.
constexpr int kWindowOffsets = (2 * kSearchRadius + 1) * (2 * kSearchRadius + 1);
constexpr int kFacingOffsets = 21 * kWindowOffsets;

struct FacingOffsets {
  SearchOffset offsets[kFacingOffsets];
  int first[241];  // offsets of d1 are offsets[first[d1] .. first[d1 + 1] - 1]
};

bool FillFacingOffsets(FacingOffsets* t) {
  int n = 0;
  for (int d1 = 0; d1 < 240; ++d1) {
    t->first[d1] = n;
    for (int dy = -kSearchRadius; dy <= kSearchRadius; ++dy) {
      for (int dx = -kSearchRadius; dx <= kSearchRadius; ++dx) {
        const int dir = DirAtan(0, 0, dx, dy);
        if (DirectionDifference(dir, d1) < kMinFacingDifference || n == kFacingOffsets) continue;
        t->offsets[n++] = {static_cast<int8_t>(dx), static_cast<int8_t>(dy),
                           static_cast<uint8_t>(dir)};
      }
    }
  }
  t->first[240] = n;
  return n == kFacingOffsets;
}

// Filled at first use, in static storage: no allocation during a call.
const FacingOffsets& FacingOffsetsTable() {
  static FacingOffsets table;
  static const bool filled = FillFacingOffsets(&table);
  (void)filled;
  return table;
}

// Tests (x2, y2) as the partner of the ending (x1, y1), whose own ridge runs
// in direction d1 and is removed from the skeleton for the time of the test.
// The partner's ridge is traced too and written back before returning.
// d2 is DirAtan(x1, y1, x2, y2), already found to face away from d1.
bool PartnerAccepted(int width, int height, RowImage skeleton, int x1, int y1, int x2, int y2,
                     int d2) {
  if (CrossingNumber(skeleton, x2, y2) != 1) return false;
  if (SegmentBlocked(x1, y1, x2, y2, skeleton) != 0) return false;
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
    // Endings of the foreground, each found as the scan reaches it.
    for (int x = NextCrossingPixel(skeleton, mask, y, 1, width - 1, kEndingCount); x <= width - 2;
         x = NextCrossingPixel(skeleton, mask, y, x + 1, width - 1, kEndingCount)) {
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
        const FacingOffsets& facing = FacingOffsetsTable();
        for (int i = facing.first[d1]; i < facing.first[d1 + 1]; ++i) {
          const SearchOffset& o = facing.offsets[i];
          const int c = x + o.dx;
          const int r = y + o.dy;
          if (r < top || r > bottom || c < left || c > right) continue;
          // Only a ridge pixel can be an ending (PartnerAccepted's first test,
          // here without a call for the many background pixels).
          if (skeleton[r][c] != 0) continue;
          if (PartnerAccepted(width, height, skeleton, x, y, c, r, o.dir)) {
            DrawRidgeLine(x, y, c, r, skeleton);
            break;
          }
        }
      }
      RestorePath(skeleton, first, 0);
    }
  }
}

}  // namespace vamor
