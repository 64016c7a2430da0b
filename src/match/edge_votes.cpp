// Agreeing edges of two prints: both edge lists are sorted by length, so the
// edges of b that can agree with an edge of a form a window that moves
// forward through b's list as a's edges grow longer.
#include <cstddef>
#include <cstdint>

#include "match/match_internal.h"

namespace vamor {
namespace match {
namespace {

// Edges agree when their lengths differ by at most this (pixels), which
// grows with the length to allow for skin distortion, ...
inline int LengthTolerance(int length) {
  return 4 + length / 16;
}
// ... and both end angles by at most this (1.5 degree steps).
constexpr int kAngleTolerance = 12;

// kAngleAgrees.value[d + 239] for the difference d = p - q (-239..239) of two
// directions: whether they are within kAngleTolerance of each other.
struct AngleAgreement {
  bool value[479];
  constexpr AngleAgreement() : value() {
    for (int d = -239; d <= 239; ++d) {
      int e = d < 0 ? -d : d;
      value[d + 239] = (e > 120 ? 240 - e : e) <= kAngleTolerance;
    }
  }
};
constexpr AngleAgreement kAngleAgrees;

}  // namespace

void CountEdgeVotes(const MatchTemplate& a, const MatchTemplate& b, uint16_t* votes) {
  const int nb = static_cast<int>(b.minutiae.size());
  const MatchEdge* be = b.edges.data();
  const std::size_t bCount = b.edges.size();
  std::size_t start = 0;
  for (const MatchEdge& e : a.edges) {
    const int tol = LengthTolerance(e.length);
    while (start < bCount && be[start].length < e.length - tol) ++start;
    for (std::size_t t = start; t < bCount && be[t].length <= e.length + tol; ++t) {
      const MatchEdge& f = be[t];
      if (!kAngleAgrees.value[e.fromAngle - f.fromAngle + 239]) continue;
      if (!kAngleAgrees.value[e.toAngle - f.toAngle + 239]) continue;
      uint16_t& v1 = votes[static_cast<std::size_t>(e.from) * nb + f.from];
      uint16_t& v2 = votes[static_cast<std::size_t>(e.to) * nb + f.to];
      if (v1 < 65535) ++v1;
      if (v2 < 65535) ++v2;
    }
  }
}

}  // namespace match
}  // namespace vamor
