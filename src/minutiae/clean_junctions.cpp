// Removes false junctions: small loops, small triangles of junctions and
// short bridges between two junctions.
#include <algorithm>

#include "core/angles.h"
#include "minutiae/minutiae.h"

namespace vamor {
namespace {

constexpr int kMargin = 21;
constexpr int kShortBranch = 10;    // branches of at most this length count as short
constexpr int kYBridgeBelow = 15;   // recorded pixels of a removable Y-to-Y bridge
constexpr int kShortBridgeMax = 5;  // recorded pixels of a removable short bridge
constexpr int kParallelMax = 40;    // remaining branches run side by side (60 degrees)

// The other two branches of branch b, always in this order.
constexpr int kOther[3][2] = {{1, 2}, {0, 2}, {0, 1}};

bool SamePixel(int x1, int y1, int x2, int y2) {
  return x1 == x2 && y1 == y2;
}

int LastX(const JunctionBranch& b) {
  return b.path.x[b.path.length - 1];
}
int LastY(const JunctionBranch& b) {
  return b.path.y[b.path.length - 1];
}

bool Records(const JunctionBranch& b, int x, int y) {
  for (int i = 0; i < b.path.length; ++i) {
    if (b.path.x[i] == x && b.path.y[i] == y) return true;
  }
  return false;
}

void WriteBack(RowImage skeleton, const JunctionTrace& record) {
  for (int b = 0; b < record.branchCount; ++b) RestorePath(skeleton, record.branch[b].path, 0);
}

// After a bridge b of A has been cut out: the first pixels of A's other two
// branches and B's branches other than g are ridge again, which restores both
// junction pixels.
void RestoreAfterCut(RowImage skeleton, const JunctionTrace& a, int b, const JunctionTrace& q,
                     int g) {
  for (int o : kOther[b]) {
    const PeelPath& path = a.branch[o].path;
    const int n = std::min(path.length, 3);
    for (int i = 0; i < n; ++i) skeleton[path.y[i]][path.x[i]] = 0;
  }
  for (int o : kOther[g]) RestorePath(skeleton, q.branch[o].path, 0);
}

}  // namespace

int JunctionShape(const JunctionTrace& record) {
  const int* a = record.branchAngle;
  int k = 0;
  for (int i = 1; i < 3; ++i) {
    if (a[i] > a[k]) k = i;
  }
  const int u = a[kOther[k][0]];
  const int v = a[kOther[k][1]];
  if (a[k] > 110 && u > 50 && u < 70 && v > 50 && v < 70) return 1;
  if (a[k] > 93 && u > 30 && u < 93 && v > 30 && v < 93) return 2;
  return -1;
}

void CleanJunction(int width, int height, RowImage skeleton, int x, int y) {
  if (x < 1 || x > width - 2 || y < 1 || y > height - 2) return;
  if (CrossingNumber(skeleton, x, y) != 3) return;
  JunctionTrace a;
  TraceJunctionBranches(width, height, skeleton, x, y, &a, 0);
  if (a.branchCount < 3) {
    WriteBack(skeleton, a);
    return;
  }
  bool reachesJunction = false;
  for (const JunctionBranch& branch : a.branch) reachesJunction |= branch.branchEnd == 2;
  if (!reachesJunction) {
    WriteBack(skeleton, a);
    return;
  }

  // Loop: two branches that end on the same pixel. The longer side is erased
  // (all but its two end pixels, which the other branches hold too).
  int loopA = -1;
  int loopN = -1;
  for (int i = 0; i < 3; ++i) {
    const int n = (i + 1) % 3;
    if (SamePixel(LastX(a.branch[i]), LastY(a.branch[i]), LastX(a.branch[n]), LastY(a.branch[n]))) {
      loopA = i;
      loopN = n;
    }
  }
  if (loopA >= 0) {
    const int erase = a.branch[loopN].path.length > a.branch[loopA].path.length ? loopN : loopA;
    for (int i = 0; i < 3; ++i) {
      if (i != erase) RestorePath(skeleton, a.branch[i].path, 0);
    }
    return;
  }

  WriteBack(skeleton, a);
  int shortCount = 0;
  for (const JunctionBranch& branch : a.branch) shortCount += branch.path.length <= kShortBranch;

  for (int b = 0; b < 3; ++b) {
    const JunctionBranch& bridge = a.branch[b];
    if (bridge.branchEnd != 2) continue;
    const int qx = LastX(bridge);
    const int qy = LastY(bridge);
    JunctionTrace q;
    TraceJunctionBranches(width, height, skeleton, qx, qy, &q, 1);
    if (q.branchCount < 3) return;

    // Triangle: another branch of P and a branch of Q end on the same pixel
    // R. The three sides go and a star joins the corners to their centre.
    if (shortCount >= 2) {
      for (int e : kOther[b]) {
        for (int f = 0; f < 3; ++f) {
          const int rx = LastX(a.branch[e]);
          const int ry = LastY(a.branch[e]);
          if (!SamePixel(rx, ry, LastX(q.branch[f]), LastY(q.branch[f]))) continue;
          RestorePath(skeleton, bridge.path, 255);
          RestorePath(skeleton, a.branch[e].path, 255);
          RestorePath(skeleton, q.branch[f].path, 255);
          const int cx = (qx + rx + x) / 3;
          const int cy = (qy + ry + y) / 3;
          DrawRidgeLine(cx, cy, qx, qy, skeleton);
          DrawRidgeLine(cx, cy, rx, ry, skeleton);
          DrawRidgeLine(cx, cy, x, y, skeleton);
          return;
        }
      }
    }

    // g: Q's branch that runs back along the bridge, found by its middle pixel.
    const int mid = bridge.path.length / 2;
    int g = 0;
    for (int i = 0; i < 3; ++i) {
      if (Records(q.branch[i], bridge.path.x[mid], bridge.path.y[mid])) {
        g = i;
        break;
      }
    }

    if (bridge.path.length < kYBridgeBelow && JunctionShape(a) == 2 && JunctionShape(q) == 2) {
      RestorePath(skeleton, bridge.path, 255);
      RestoreAfterCut(skeleton, a, b, q, g);
      return;
    }

    const int pSpread =
        DirectionDifference(a.branch[kOther[b][0]].branchDir, a.branch[kOther[b][1]].branchDir);
    const int qSpread =
        DirectionDifference(q.branch[kOther[g][0]].branchDir, q.branch[kOther[g][1]].branchDir);
    if (bridge.path.length <= kShortBridgeMax && pSpread <= kParallelMax &&
        qSpread <= kParallelMax) {
      for (int i = 1; i <= bridge.path.length - 2; ++i) {
        skeleton[bridge.path.y[i]][bridge.path.x[i]] = 255;
      }
      RestoreAfterCut(skeleton, a, b, q, g);
      return;
    }
  }
}

void CleanSkeletonJunctions(int width, int height, RowImage skeleton, const RowImage mask) {
  for (int y = kMargin; y <= height - 1 - kMargin; ++y) {
    // CleanJunction acts on junctions (transition count 3) alone; each is
    // found as the scan reaches it, after the changes of earlier ones.
    for (int x = NextCrossingPixel(skeleton, mask, y, kMargin, width - kMargin, kForkCount);
         x <= width - 1 - kMargin;
         x = NextCrossingPixel(skeleton, mask, y, x + 1, width - kMargin, kForkCount)) {
      CleanJunction(width, height, skeleton, x, y);
    }
  }
}

}  // namespace vamor
