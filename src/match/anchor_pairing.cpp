// The pairing of two prints under the rotation and translation that one
// anchor pair of minutiae fixes.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/angles.h"
#include "match/match_internal.h"

namespace vamor {
namespace match {
namespace {

// Position tolerance in pixels at the anchor, growing by one pixel for every
// kToleranceGrowth pixels away from it.
constexpr int kBaseTolerance = 12;
constexpr int kToleranceGrowth = 10;
constexpr int kMaxTolerance = 28;
// Directions of paired minutiae differ by at most this (1.5 degree steps).
constexpr int kPairAngleTolerance = 20;

// v / 10000 rounded half away from zero.
inline int32_t RoundTenThousandths(int64_t v) {
  return static_cast<int32_t>(v >= 0 ? (v + 5000) / 10000 : -((-v + 5000) / 10000));
}

}  // namespace

Pairing PairFromAnchor(const MatchTemplate& a, const MatchTemplate& b, int anchorA, int anchorB,
                       const uint16_t* votes, PairingScratch* scratch) {
  const int na = static_cast<int>(a.minutiae.size());
  const int nb = static_cast<int>(b.minutiae.size());
  const MatchMinutia& pa = a.minutiae[anchorA];
  const MatchMinutia& pb = b.minutiae[anchorB];
  const int rotation = WrapDirection(pb.direction - pa.direction);
  const int64_t c = CosineTable[rotation];
  const int64_t s = SineTable[rotation];
  Pairing result;

  scratch->mappedX.resize(na);
  scratch->mappedY.resize(na);
  for (int i = 0; i < na; ++i) {
    int64_t dx = a.minutiae[i].x - pa.x;
    int64_t dy = a.minutiae[i].y - pa.y;
    int32_t x = pb.x + RoundTenThousandths(dx * c - dy * s);
    int32_t y = pb.y + RoundTenThousandths(dx * s + dy * c);
    scratch->mappedX[i] = x;
    scratch->mappedY[i] = y;
    if (InRegion(b.region, x, y)) ++result.aInside;
  }
  for (int k = 0; k < nb; ++k) {
    int64_t dx = b.minutiae[k].x - pb.x;
    int64_t dy = b.minutiae[k].y - pb.y;
    int32_t x = pa.x + RoundTenThousandths(dx * c + dy * s);
    int32_t y = pa.y + RoundTenThousandths(-dx * s + dy * c);
    if (InRegion(a.region, x, y)) ++result.bInside;
  }

  // Candidate pairs as (cost << 24 | i << 12 | k), so that sorting orders
  // them by cost, then by index.
  // b's minutiae are held in order of x (byX), so each mapped minutia of a
  // looks only at those within the largest tolerance in x; tolerance[t] is
  // that of byX[t].
  const MatchTemplate::Ordered* byX = b.byX.data();
  scratch->tolerance.resize(nb);
  for (int t = 0; t < nb; ++t) {
    int64_t rx = byX[t].x - pb.x;
    int64_t ry = byX[t].y - pb.y;
    int tol = kBaseTolerance + IntegerSquareRoot(rx * rx + ry * ry) / kToleranceGrowth;
    scratch->tolerance[t] = tol > kMaxTolerance ? kMaxTolerance : tol;
  }
  const int32_t* tolerance = scratch->tolerance.data();
  std::vector<int64_t>& candidates = scratch->candidates;
  candidates.clear();
  for (int i = 0; i < na; ++i) {
    const int32_t x = scratch->mappedX[i];
    const int32_t y = scratch->mappedY[i];
    const int turned = WrapDirection(a.minutiae[i].direction + rotation);
    int lo = 0;
    int hi = nb;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (byX[mid].x < x - kMaxTolerance) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    for (int t = lo; t < nb; ++t) {
      const MatchTemplate::Ordered& q = byX[t];
      if (q.x > x + kMaxTolerance) break;
      const int tol = tolerance[t];
      int64_t dx = x - q.x;
      if (dx > tol || dx < -tol) continue;
      int64_t dy = y - q.y;
      if (dy > tol || dy < -tol) continue;
      int64_t d2 = dx * dx + dy * dy;
      if (d2 > int64_t{tol} * tol) continue;
      int ad = DirectionDifference(turned, q.direction);
      if (ad > kPairAngleTolerance) continue;
      int64_t cost = d2 + int64_t{ad} * ad;
      candidates.push_back((cost << 24) | (int64_t{i} << 12) | q.index);
    }
  }
  std::sort(candidates.begin(), candidates.end());
  scratch->bTaken.assign(static_cast<std::size_t>(na) + nb, 0);
  uint8_t* aTaken = scratch->bTaken.data();
  uint8_t* bTaken = aTaken + na;
  for (int64_t code : candidates) {
    int i = static_cast<int>((code >> 12) & 4095);
    int k = static_cast<int>(code & 4095);
    if (aTaken[i] || bTaken[k]) continue;
    aTaken[i] = 1;
    bTaken[k] = 1;
    ++result.pairs;
    if (votes[static_cast<std::size_t>(i) * nb + k] > 0) ++result.supported;
  }
  return result;
}

}  // namespace match
}  // namespace vamor
