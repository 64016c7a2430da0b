// Shared pieces of the minutia matcher's stages.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "match/minutia_matcher.h"

namespace vamor {
namespace match {

// Neighbours each minutia keeps edges to, and the range of edge lengths kept.
constexpr int kNeighbours = 7;
constexpr int kMinEdgeLength = 6;
constexpr int kMaxEdgeLength = 180;

// Floor of the square root of v, 0 <= v < 2^52. The double square root is
// correctly rounded on every IEEE 754 processor; the two corrections make the
// result exact whatever the rounding.
inline int32_t IntegerSquareRoot(int64_t v) {
  if (v <= 0) return 0;
  int64_t r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
  while (r * r > v) --r;
  while ((r + 1) * (r + 1) <= v) ++r;
  return static_cast<int32_t>(r);
}

inline int WrapDirection(int d) {
  d %= 240;
  return d < 0 ? d + 240 : d;
}

// Whether the block holding pixel (x, y) is part of the print.
inline bool InRegion(const MatchRegion& region, int x, int y) {
  if (x < 0 || y < 0) return false;
  int c = x >> 4;
  int r = y >> 4;
  if (c >= region.cols || r >= region.rows) return false;
  return region.cells[static_cast<std::size_t>(r) * region.cols + c] != 0;
}

// Votes for minutia pairs: votes[i * b.count + k] counts the edges of minutia
// i of `a` that agree with edges of minutia k of `b`.
void CountEdgeVotes(const MatchTemplate& a, const MatchTemplate& b, uint16_t* votes);

// The pairing that an anchor (i of a onto k of b) gives.
struct Pairing {
  int pairs = 0;      // minutiae paired
  int supported = 0;  // of them, pairs that also have edge votes
  int aInside = 0;    // minutiae of a that map into b's region
  int bInside = 0;    // minutiae of b that map into a's region
};

// Working memory of PairFromAnchor, kept across the anchors of a comparison.
struct PairingScratch {
  std::vector<int32_t> mappedX;
  std::vector<int32_t> mappedY;
  std::vector<int32_t> tolerance;
  std::vector<int64_t> candidates;
  std::vector<uint8_t> bTaken;
};

// Pairs the minutiae of a mapped through the anchor's transformation with
// those of b.
Pairing PairFromAnchor(const MatchTemplate& a, const MatchTemplate& b, int anchorA, int anchorB,
                       const uint16_t* votes, PairingScratch* scratch);

// How well the ridge flow of the two prints agrees under the anchor's
// transformation: the mean orientation difference (1.5 degree steps, times
// 16) over the blocks of a that land on blocks of b with an orientation, and
// the number of such blocks; blocks 0 when either print has no grid.
struct FlowAgreement {
  int blocks = 0;
  int meanDifference16 = 0;
};
FlowAgreement CompareFlow(const MatchTemplate& a, const MatchTemplate& b, int anchorA, int anchorB);

}  // namespace match
}  // namespace vamor
