// Agreement of the ridge flow of two prints under an anchor's rotation and
// translation: each block of the first print with an orientation is mapped
// by its centre onto the second print's grid.
#include <cstddef>
#include <cstdint>

#include "core/angles.h"
#include "match/match_internal.h"

namespace vamor {
namespace match {

FlowAgreement CompareFlow(const MatchTemplate& a, const MatchTemplate& b, int anchorA,
                          int anchorB) {
  FlowAgreement result;
  const MatchRegion& ra = a.region;
  const MatchRegion& rb = b.region;
  if (ra.orientation.empty() || rb.orientation.empty()) return result;
  const MatchMinutia& pa = a.minutiae[anchorA];
  const MatchMinutia& pb = b.minutiae[anchorB];
  const int rotation = WrapDirection(pb.direction - pa.direction);
  const int64_t c = CosineTable[rotation];
  const int64_t s = SineTable[rotation];
  int64_t sum = 0;
  const int32_t* block = ra.oriented.data();
  const std::size_t count = ra.oriented.size() / 3;
  for (std::size_t t = 0; t < count; ++t, block += 3) {
    const int64_t dx = block[0] - pa.x;
    const int64_t dy = block[1] - pa.y;
    const int64_t x = pb.x + (dx * c - dy * s) / 10000;
    const int64_t y = pb.y + (dx * s + dy * c) / 10000;
    if (x < 0 || y < 0) continue;
    const int64_t bc = x >> 4;
    const int64_t br = y >> 4;
    if (bc >= rb.cols || br >= rb.rows) continue;
    const int ob = rb.orientation[static_cast<std::size_t>(br) * rb.cols + bc];
    if (ob == 255) continue;
    sum += OrientationDifference((block[2] + rotation) % 120, ob);
    ++result.blocks;
  }
  if (result.blocks > 0) result.meanDifference16 = static_cast<int>(sum * 16 / result.blocks);
  return result;
}

}  // namespace match
}  // namespace vamor
