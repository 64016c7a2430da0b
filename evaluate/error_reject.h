// The arithmetic of error versus reject: the threshold at a false match
// rate, and the false non-match rate among the genuine comparisons kept as
// those of the worst pair quality are rejected first.
//
// Scores here are similarities (higher means more alike; the caller turns
// distances round) and qualities are oriented so that higher is better.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vamor_evaluate {

struct Threshold {
  double value = 0;         // a genuine comparison scoring below it is a false non-match
  size_t falseMatches = 0;  // impostor comparisons scoring at or above it
  // No comparison scores above the impostor score that had to be excluded:
  // the threshold is the next number above it, and every genuine
  // comparison is a false non-match.
  bool aboveEveryScore = false;
};

// The smallest score t among the comparisons such that at most the
// fraction `fmr` of the impostor comparisons score t or more. With k the
// number of false matches allowed, t is the lowest score above the
// (k+1)-th highest impostor score; when every impostor may match (k is at
// least their number, or there are none) it is the lowest score of all.
// `impostorsDescending` is sorted from the highest score down.
Threshold ThresholdAtFmr(const std::vector<double>& impostorsDescending,
                         const std::vector<double>& genuine, double fmr);

// The genuine comparisons of one quality column from the worst pair
// quality to the best, with the runs of equal quality marked.
class RejectionOrder {
 public:
  explicit RejectionOrder(const std::vector<double>& pairQuality);
  const std::vector<uint32_t>& order() const { return order_; }
  // End (in order()) of each run of equal pair quality, ascending.
  const std::vector<uint32_t>& runEnds() const { return runEnds_; }

 private:
  std::vector<uint32_t> order_;
  std::vector<uint32_t> runEnds_;
};

// The false non-match rate after rejecting j = 0, 1, ..., steps genuine
// comparisons in the rejection order, where steps is the fraction
// `maxReject` of them: curve[j] is the expected rate among those kept,
// comparisons of equal pair quality taken in random order (rejecting r of
// a run of n holding e false non-matches removes r * e / n of them). Once
// nothing is kept the rate is 0. `weight` (one count per comparison, as a
// resample draws them) may be null for one of each. Returns the number of
// comparisons, counted with their weights.
size_t RejectionCurve(const RejectionOrder& order, const std::vector<uint8_t>& error,
                      const uint32_t* weight, double maxReject, std::vector<double>* curve);

// The same curve for the order that rejects the false non-matches first.
void IdealCurve(size_t genuine, size_t errors, double maxReject, std::vector<double>* curve);

// The mean of the curve over its steps divided by its first value: 1.0 for
// rejection at random, lower when rejection removes the errors first. NaN
// when there is no error to remove.
double CurveArea(const std::vector<double>& curve);

}  // namespace vamor_evaluate
