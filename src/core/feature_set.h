// The result record of one extraction: quality, minutiae, singular points and
// the block orientation grid. Fixed capacity, filled in place by the stages.
#pragma once

#include <cstdint>

namespace vamor {

constexpr int kMaxMinutiae = 1024;
constexpr int kMaxSingular = 64;
constexpr int kMaxGridSide = 128;

struct DirectionGrid {
  int cols;  // block columns stored, 0..128
  int rows;  // block rows stored, 0..128
  // cells[r][c]: orientation 0..119, 127 unknown, 255 rejected or background.
  uint8_t cells[kMaxGridSide][kMaxGridSide];
};

struct FeatureSet {
  // Foreground percentage 0..99 between its measurement and the final
  // formula, then the quality 0..120.
  uint8_t quality;
  int minutiaCount;
  int minutiaX[kMaxMinutiae];
  int minutiaY[kMaxMinutiae];
  int minutiaDir[kMaxMinutiae];   // direction 0..239; negative = deleted
  int minutiaType[kMaxMinutiae];  // 0 ridge ending, 1 bifurcation
  int minutiaSpread[kMaxMinutiae];
  int singularCount;
  int singularX[kMaxSingular];
  int singularY[kMaxSingular];
  int singularDir[kMaxSingular];
  int singularType[kMaxSingular];  // half turns: 1 core, -1 delta, 2 whorl, ...
  DirectionGrid grid;
};

// The positions of the singular points, as the stages that keep clear of them
// read them: count entries of x and y (none when count is 0).
struct SingularPointList {
  int count;
  const int* x;
  const int* y;
};

inline SingularPointList SingularPointsOf(const FeatureSet& featureSet) {
  return {featureSet.singularCount, featureSet.singularX, featureSet.singularY};
}

// Removes the entries whose minutiaDir is negative, keeping the order of the rest.
void CompactMinutiae(FeatureSet* featureSet);

}  // namespace vamor
