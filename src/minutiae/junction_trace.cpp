// Follows the three branches of a junction for up to 30 pixels each and
// records where they go and how they end.
#include "core/angles.h"
#include "minutiae/minutiae.h"

namespace vamor {
namespace {

int BranchEndFromCount(int count) {
  if (count == 0) return 0;
  if (count == 2) return 2;
  return -1;  // three or more ridges meet where the branch stopped
}

}  // namespace

void TraceJunctionBranches(int width, int height, RowImage skeleton, int x, int y,
                           JunctionTrace* record, int restore) {
  record->junctionX = x;
  record->junctionY = y;
  record->branchCount = 0;
  for (JunctionBranch& branch : record->branch) {
    branch.path.length = 0;
    branch.branchEnd = 0;
    branch.branchDir = 0;
  }
  const int margin = kJunctionTrace.margin;
  const bool inside =
      x >= margin && x <= width - 1 - margin && y >= margin && y <= height - 1 - margin;

  const PeelPath* earlier[3];
  int found = 0;
  while (inside && found < 3) {
    // A junction left without any 255-to-0 transition has no further branch.
    uint8_t ring[8];
    ReadRing(skeleton, x, y, ring);
    if (TransitionCount(ring) == 0) break;
    JunctionBranch& branch = record->branch[found];
    const PeelOutcome outcome =
        PeelTrace(width, height, skeleton, x, y, kJunctionTrace, &branch.path, earlier, found);
    switch (outcome.stop) {
      case PeelStop::kBounds:
        branch.branchEnd = 0;
        break;
      case PeelStop::kLimit:
        branch.branchEnd = 1;
        break;
      case PeelStop::kEarlier:
        branch.branchEnd = 2;
        break;
      case PeelStop::kRule:
        // The pixel where the branch stopped is recorded but stays in place.
        branch.path.x[branch.path.length] = outcome.x;
        branch.path.y[branch.path.length] = outcome.y;
        ++branch.path.length;
        branch.branchEnd = BranchEndFromCount(outcome.count);
        break;
    }
    earlier[found] = &branch.path;
    ++found;
  }
  record->branchCount = found;

  for (int b = 0; b < found; ++b) {
    JunctionBranch& branch = record->branch[b];
    RestorePath(skeleton, branch.path, restore != 0 ? 0 : 255);
    const int last = branch.path.length - 1;
    branch.branchDir = DirAtan(x, y, branch.path.x[last], branch.path.y[last]);
  }
  if (found == 3) {
    record->branchAngle[0] =
        DirectionDifference(record->branch[0].branchDir, record->branch[1].branchDir);
    record->branchAngle[1] =
        DirectionDifference(record->branch[1].branchDir, record->branch[2].branchDir);
    record->branchAngle[2] =
        DirectionDifference(record->branch[0].branchDir, record->branch[2].branchDir);
  } else {
    record->branchAngle[0] = record->branchAngle[1] = record->branchAngle[2] = 255;
  }
}

}  // namespace vamor
