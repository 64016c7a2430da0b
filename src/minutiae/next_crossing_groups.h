// The vector search of NextCrossingPixel, written once over the lane
// operations of an instruction set: skeleton_walk_sse2.cpp and
// skeleton_walk_avx2.cpp include it with their own Ops (V, kLanes, Load,
// Zero, Set1, Equal, And, Or, Sub and Mask, the lanes' top bits).
#pragma once

#include <cstdint>

namespace vamor {
namespace {

template <class Ops>
int NextCrossingGroups(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                       const uint8_t* maskRow, int x, int end, unsigned counts) {
  using V = typename Ops::V;
  const V zero = Ops::Zero();
  const V ones = Ops::Set1(255);
  const V background = Ops::Set1(128);
  for (; x + Ops::kLanes <= end; x += Ops::kLanes) {
    const V centre = Ops::Equal(Ops::Load(row + x), zero);
    // Groups without ridge pixels, the most common, cost one compare.
    if (Ops::Mask(centre) == 0) continue;
    // The ring N, NE, E, SE, S, SW, W, NW of every pixel of the group.
    const V ring[8] = {Ops::Load(above + x),     Ops::Load(above + x + 1), Ops::Load(row + x + 1),
                       Ops::Load(below + x + 1), Ops::Load(below + x),     Ops::Load(below + x - 1),
                       Ops::Load(row + x - 1),   Ops::Load(above + x - 1)};
    // A transition leaves all ones in its lane: subtracting them counts up.
    V count = zero;
    for (int i = 0; i < 8; ++i) {
      const V full = Ops::Equal(ring[i], ones);
      const V next = Ops::Equal(ring[(i + 1) & 7], zero);
      count = Ops::Sub(count, Ops::And(full, next));
    }
    V wanted = zero;
    for (int n = 0; n <= 4; ++n) {
      if (((counts >> n) & 1) != 0) {
        wanted = Ops::Or(wanted, Ops::Equal(count, Ops::Set1(static_cast<uint8_t>(n))));
      }
    }
    const V foreground = Ops::Equal(Ops::And(Ops::Load(maskRow + x), background), zero);
    const unsigned hits = Ops::Mask(Ops::And(Ops::And(centre, foreground), wanted));
    if (hits != 0) return x + __builtin_ctz(hits);
  }
  return x;
}

}  // namespace
}  // namespace vamor
