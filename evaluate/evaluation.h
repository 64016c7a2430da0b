// Error versus reject for every group of comparisons (and all of them
// pooled), every false match rate and every quality column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "comparison_input.h"
#include "reject_suggestion.h"

namespace vamor_evaluate {

struct EvaluationOptions {
  std::vector<double> fmrs = {0.01};
  double maxReject = 0.3;   // the curve runs from 0 to this fraction of the genuine comparisons
  size_t resamples = 1000;  // resamples of the subjects for the intervals; 0: none
  double confidence = 0.95;
  uint64_t seed = 0x76616D6F72455243ull;
  unsigned threads = 1;  // threads that share the resamples; the results do not depend on it
  bool distances = false;
};

struct QualityCurve {
  std::string name;
  bool lowerBetter = false;
  std::vector<double> fnmr;          // after rejecting 0, 1, ..., steps genuine comparisons
  double area = 0;                   // NaN when nothing fails
  double areaLow = 0, areaHigh = 0;  // confidence interval; NaN without resamples
  Suggestion suggestion;
};

struct OperatingPoint {
  double fmr = 0;
  double threshold = 0;  // in the input's units (a distance with --distances)
  // No comparison scores beyond the impostor score that must be excluded:
  // every genuine comparison fails, and `threshold` is the next number
  // past `excludedScore`.
  bool thresholdAboveEveryScore = false;
  double excludedScore = 0;
  size_t falseMatches = 0;
  size_t falseNonMatches = 0;
  double fnmr = 0;  // NaN without genuine comparisons
  double fnmrLow = 0, fnmrHigh = 0;
  std::vector<double> ideal;  // the curve of rejecting the false non-matches first
  double idealArea = 0;
  std::vector<QualityCurve> qualities;
};

struct GroupEvaluation {
  std::string name;  // "all" for every comparison pooled
  size_t genuine = 0, impostor = 0, images = 0, subjects = 0;
  std::vector<OperatingPoint> points;  // one per false match rate
};

struct Evaluation {
  EvaluationOptions options;
  std::vector<GroupEvaluation> groups;  // the pooled set first, then each group
};

// Throws InputError for options out of range.
Evaluation Evaluate(const EvaluationInput& input, const EvaluationOptions& options);

// The fractions rejected that reports list: 0, 0.01, ... up to maxReject,
// and maxReject itself.
std::vector<double> ReportFractions(double maxReject);

// The point of a curve at a fraction rejected of `genuine` comparisons.
double CurveAt(const std::vector<double>& curve, size_t genuine, double fraction);

}  // namespace vamor_evaluate
