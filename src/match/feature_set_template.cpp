// A print prepared for comparison straight from an extraction's feature set.
#include <vector>

#include "core/feature_set.h"
#include "match/minutia_matcher.h"

namespace vamor {

// Gathers the feature set's parallel minutia arrays into records and passes them with the grid to
// the pointer overload, whose status it returns; the stride is kMaxGridSide because grid rows keep
// that spacing even when cols is smaller.
int PrepareMatchTemplate(const FeatureSet& features, MatchTemplate* out) {
  const int count = features.minutiaCount;
  // Must precede sizing the vector; a count of 0 passes and returns kMatchNoMinutiae from the
  // overload.
  if (count < 0 || count > kMaxMinutiae) return kMatchTooManyMinutiae;
  std::vector<MatchMinutia> minutiae(count);
  for (int i = 0; i < count; ++i) {
    minutiae[i] = {features.minutiaX[i], features.minutiaY[i], features.minutiaDir[i],
                   features.minutiaType[i]};
  }
  const DirectionGrid& grid = features.grid;
  const bool haveGrid = grid.cols > 0 && grid.rows > 0;
  return PrepareMatchTemplate(minutiae.data(), count, haveGrid ? &grid.cells[0][0] : nullptr,
                              grid.cols, grid.rows, kMaxGridSide, out);
}

}  // namespace vamor
