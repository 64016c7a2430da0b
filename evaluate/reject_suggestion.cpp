/*
 * Sweeps candidate cuts upwards through the sorted capture qualities while one cursor over the
 * rejection order accumulates the pairs and errors lost, so no comparison is counted twice.
 */
#include "reject_suggestion.h"

#include <algorithm>

#include "delimited_text.h"

namespace vamor_evaluate {

Suggestion SuggestCut(std::vector<double> imageQuality, const std::vector<double>& pairQuality,
                      const RejectionOrder& order, const std::vector<uint8_t>& error,
                      double maxReject) {
  Suggestion best;
  best.captures = imageQuality.size();
  best.genuine = pairQuality.size();
  for (uint8_t e : error) best.errors += e;
  if (best.errors == 0 || best.genuine == 0) return best;
  std::sort(imageQuality.begin(), imageQuality.end());
  const size_t budget = FractionOf(maxReject, best.genuine);
  const std::vector<uint32_t>& sorted = order.order();
  size_t pairs = 0, errors = 0, images = 0;
  double bestGain = 0;
  for (size_t i = 0; i < imageQuality.size(); ++i) {
    // Equal qualities give one cut, tried at its first position, so i is the number of captures
    // strictly below it: for 20, 20, 30 the cut 30 removes 2.
    if (i > 0 && imageQuality[i] == imageQuality[i - 1]) continue;
    double cut = imageQuality[i];
    images = i;
    while (pairs < sorted.size() && pairQuality[sorted[pairs]] < cut)
      errors += error[sorted[pairs++]];
    // The number of rejected pairs never falls as the cut rises, so no later cut can fit the
    // budget.
    if (pairs > budget) break;
    double gain = static_cast<double>(errors) / static_cast<double>(best.errors) -
                  static_cast<double>(pairs) / static_cast<double>(best.genuine);
    if (gain > bestGain) {
      bestGain = gain;
      best.found = true;
      best.cut = cut;
      best.capturesRemoved = images;
      best.genuineRemoved = pairs;
      best.errorsRemoved = errors;
    }
  }
  return best;
}

}  // namespace vamor_evaluate
