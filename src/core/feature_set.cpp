/*
 * Compacts the parallel minutia arrays in place, first clamping the count to 0..kMaxMinutiae.
 */
#include "core/feature_set.h"

namespace vamor {

void CompactMinutiae(FeatureSet* fs) {
  if (fs->minutiaCount <= 0) {
    fs->minutiaCount = 0;
    return;
  }
  int count = fs->minutiaCount > kMaxMinutiae ? kMaxMinutiae : fs->minutiaCount;
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (fs->minutiaDir[i] < 0) continue;
    // kept never exceeds i, so no unread entry is overwritten: directions 10, -1, 30 become 10,
    // 30.
    fs->minutiaX[kept] = fs->minutiaX[i];
    fs->minutiaY[kept] = fs->minutiaY[i];
    fs->minutiaDir[kept] = fs->minutiaDir[i];
    fs->minutiaType[kept] = fs->minutiaType[i];
    fs->minutiaSpread[kept] = fs->minutiaSpread[i];
    ++kept;
  }
  fs->minutiaCount = kept;
}

}  // namespace vamor
