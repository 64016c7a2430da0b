/*
 * Finds the score threshold for a false match rate and follows the false non-match rate as the
 * worst pairs are rejected. A RejectionOrder sorts one quality column once, and RejectionCurve can
 * then walk it for many error vectors and weights without sorting again. Error and weight entries
 * are looked up through the order, so they must be indexed like the pair qualities it was built
 * from.
 */
#include "error_reject.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "delimited_text.h"

namespace vamor_evaluate {

Threshold ThresholdAtFmr(const std::vector<double>& impostorsDescending,
                         const std::vector<double>& genuine, double fmr) {
  const std::vector<double>& impostors = impostorsDescending;
  const double inf = std::numeric_limits<double>::infinity();
  size_t allowed = FractionOf(fmr, impostors.size());
  Threshold t;
  // Every impostor may match, so the lowest score of all serves and no genuine comparison fails.
  // Without a single score the value stays infinite.
  if (allowed >= impostors.size()) {
    double lowest = inf;
    for (double s : genuine) lowest = std::min(lowest, s);
    if (!impostors.empty()) lowest = std::min(lowest, impostors.back());
    t.value = lowest;
    t.falseMatches = impostors.size();
    return t;
  }
  // The (allowed+1)-th highest impostor score must fall below the threshold.
  double excluded = impostors[allowed];
  double next = inf;
  for (double s : genuine) {
    if (s > excluded && s < next) next = s;
  }
  // Impostors tied with the excluded score fall with it, so fewer may match than allowed.
  // Impostors 9, 7, 7, 5 at a rate of 0.5 allow 2; the excluded score is 7, above drops to 1, and
  // a genuine score of 8 becomes the threshold with one false match.
  size_t above = allowed;
  while (above > 0 && impostors[above - 1] == excluded) --above;
  if (above > 0) next = std::min(next, impostors[above - 1]);
  if (next == inf) {
    next = std::nextafter(excluded, inf);
    t.aboveEveryScore = true;
  }
  t.value = next;
  t.falseMatches = above;
  return t;
}

RejectionOrder::RejectionOrder(const std::vector<double>& pairQuality) {
  order_.resize(pairQuality.size());
  std::iota(order_.begin(), order_.end(), 0u);
  // Stable, so that the order (and every sum over it) is the same on every
  // platform; the curve does not depend on the order within a run.
  std::stable_sort(order_.begin(), order_.end(),
                   [&](uint32_t a, uint32_t b) { return pairQuality[a] < pairQuality[b]; });
  // i goes one past the last index to close the final run: sorted qualities 1, 1, 4 give the ends
  // 2 and 3.
  for (size_t i = 1; i <= order_.size(); ++i) {
    if (i == order_.size() || pairQuality[order_[i]] != pairQuality[order_[i - 1]]) {
      runEnds_.push_back(static_cast<uint32_t>(i));
    }
  }
}

size_t RejectionCurve(const RejectionOrder& order, const std::vector<uint8_t>& error,
                      const uint32_t* weight, double maxReject, std::vector<double>* curve) {
  const std::vector<uint32_t>& sorted = order.order();
  size_t total = 0, errors = 0;
  for (uint32_t i : sorted) {
    size_t w = weight ? weight[i] : 1;
    total += w;
    errors += w * error[i];
  }
  size_t steps = FractionOf(maxReject, total);
  curve->assign(steps + 1, 0.0);
  if (total == 0) return 0;
  const double allErrors = static_cast<double>(errors);
  (*curve)[0] = allErrors / static_cast<double>(total);
  size_t rejected = 0;  // comparisons before the current run
  double removed = 0;   // false non-matches among them
  size_t begin = 0;
  for (uint32_t end : order.runEnds()) {
    size_t runTotal = 0, runErrors = 0;
    for (size_t k = begin; k < end; ++k) {
      size_t w = weight ? weight[sorted[k]] : 1;
      runTotal += w;
      runErrors += w * error[sorted[k]];
    }
    begin = end;
    // A resample can leave a whole run with weight 0, and the share below would divide by it.
    if (runTotal == 0) continue;
    const double share = static_cast<double>(runErrors) / static_cast<double>(runTotal);
    size_t last = std::min(rejected + runTotal, steps);
    for (size_t j = rejected + 1; j <= last; ++j) {
      size_t kept = total - j;
      if (kept == 0) break;  // the rate of nothing kept stays 0
      // With 10 comparisons, 2 errors and a first run of 4 holding 1 of them, rejecting 2 leaves 2
      // - 2 * 0.25 = 1.5 errors among 8, a rate of 0.1875. Rounding can push the difference just
      // below 0, hence the clamp.
      double left = allErrors - removed - static_cast<double>(j - rejected) * share;
      (*curve)[j] = std::max(0.0, left) / static_cast<double>(kept);
    }
    rejected += runTotal;
    removed += static_cast<double>(runErrors);
    if (rejected >= steps) break;
  }
  return total;
}

void IdealCurve(size_t genuine, size_t errors, double maxReject, std::vector<double>* curve) {
  size_t steps = FractionOf(maxReject, genuine);
  curve->assign(steps + 1, 0.0);
  // Stopping before j reaches genuine avoids a division by zero; that last point keeps its 0.
  for (size_t j = 0; j <= steps && j < genuine; ++j) {
    size_t left = errors > j ? errors - j : 0;
    (*curve)[j] = static_cast<double>(left) / static_cast<double>(genuine - j);
  }
}

double CurveArea(const std::vector<double>& curve) {
  // Written as a negation so that a NaN first value is caught as well as 0.
  if (curve.empty() || !(curve[0] > 0)) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0;
  for (double v : curve) sum += v;
  return sum / static_cast<double>(curve.size()) / curve[0];
}

}  // namespace vamor_evaluate
