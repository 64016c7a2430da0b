// A quality threshold to suggest: the cut below which captures are
// rejected that removes the most false non-matches beyond what rejecting as
// many genuine comparisons at random would remove.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "error_reject.h"

namespace vamor_evaluate {

struct Suggestion {
  bool found = false;  // false when no cut removes more errors than chance
  double cut = 0;      // captures of quality below it are rejected (oriented: higher is better)
  size_t captures = 0, capturesRemoved = 0;
  size_t genuine = 0, genuineRemoved = 0;
  size_t errors = 0, errorsRemoved = 0;
};

// Cuts are the image qualities themselves. A cut rejects every capture of
// lower quality and with it every genuine comparison of lower pair quality;
// among the cuts that reject at most the fraction maxReject of the genuine
// comparisons, the one with the largest share of false non-matches removed
// less share of genuine comparisons removed (the lowest such cut on a tie).
// `imageQuality` holds the captures of the set, `pairQuality` and `error`
// its genuine comparisons, `order` their rejection order.
Suggestion SuggestCut(std::vector<double> imageQuality, const std::vector<double>& pairQuality,
                      const RejectionOrder& order, const std::vector<uint8_t>& error,
                      double maxReject);

}  // namespace vamor_evaluate
