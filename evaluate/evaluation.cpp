/*
 * Runs the whole evaluation: Evaluate checks the options, sorts the comparisons into the pooled
 * set and the groups, and calls EvaluateSet on each. There the scores and qualities are first
 * turned so that higher is better, then each false match rate gets a threshold, an error flag per
 * genuine comparison and its curves. Resampling the subjects afterwards reuses those flags and
 * rejection orders to fill in the intervals. ReportFractions and CurveAt let a report read the
 * curves at chosen fractions.
 */
#include "evaluation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <unordered_map>

#include "delimited_text.h"
#include "error_reject.h"
#include "shared_work.h"
#include "subject_resampling.h"

namespace vamor_evaluate {

namespace {

// Marks a figure that is undefined or was not computed; the reports test for it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

void CheckOptions(const EvaluationOptions& options) {
  if (options.fmrs.empty()) throw InputError("no false match rate");
  for (double fmr : options.fmrs) {
    // The range tests are negated so that NaN, which fails every comparison, is refused too.
    if (!(fmr > 0 && fmr < 1)) throw InputError("a false match rate lies between 0 and 1");
  }
  if (!(options.maxReject > 0 && options.maxReject <= 1)) {
    throw InputError("the largest fraction rejected lies above 0 and at most 1");
  }
  if (!(options.confidence > 0 && options.confidence < 1)) {
    throw InputError("the confidence lies between 0 and 1");
  }
}

GroupEvaluation EvaluateSet(const EvaluationInput& input, const std::vector<uint32_t>& members,
                            const std::string& name, const EvaluationOptions& options) {
  // Distances are negated to become similarities, so 0.3 is handled as -0.3; the same factor turns
  // the threshold back into the input's units.
  const double sign = options.distances ? -1.0 : 1.0;
  GroupEvaluation result;
  result.name = name;

  // The position in this list is the shared index of genuineScores, pairSubject, the pair
  // qualities, the error flags and the weights. Sorting or filtering one of them alone would pair
  // up the wrong comparisons.
  std::vector<uint32_t> genuine;
  std::vector<double> genuineScores, impostorScores;
  std::vector<uint8_t> inSet(input.images.size(), 0);
  for (uint32_t k : members) {
    const Comparison& c = input.comparisons[k];
    inSet[c.probe] = inSet[c.gallery] = 1;
    if (c.genuine) {
      genuine.push_back(k);
      genuineScores.push_back(sign * c.score);
    } else {
      impostorScores.push_back(sign * c.score);
    }
  }
  // ThresholdAtFmr reads a position in this list as a rank, so the highest score must come first.
  // The genuine scores stay unsorted to keep their index.
  std::sort(impostorScores.begin(), impostorScores.end(), std::greater<double>());
  result.genuine = genuine.size();
  result.impostor = impostorScores.size();
  for (uint8_t m : inSet) result.images += m;

  // The subjects of the genuine comparisons, numbered within the set.
  std::vector<uint32_t> pairSubject(genuine.size());
  std::unordered_map<int32_t, uint32_t> subjects;
  for (size_t i = 0; i < genuine.size(); ++i) {
    // Reading the probe alone relies on both images of a genuine comparison having the same
    // subject.
    int32_t s = input.subject[input.comparisons[genuine[i]].probe];
    // The size is taken before the insertion and ignored for a subject already present, so
    // subjects 7, 3, 7 become 0, 1, 0. The numbers have no gaps and can index the counts of a
    // resample.
    auto at = subjects.emplace(s, static_cast<uint32_t>(subjects.size())).first;
    pairSubject[i] = at->second;
  }
  result.subjects = subjects.size();

  // Per quality column: pair qualities (the worse image), oriented so that
  // higher is better, and the rejection order.
  const size_t columns = input.qualities.size();
  std::vector<std::vector<double>> pairQuality(columns), imageQuality(columns);
  std::vector<RejectionOrder> orders;
  for (size_t q = 0; q < columns; ++q) {
    const QualityColumn& column = input.qualities[q];
    const double orient = column.lowerBetter ? -1.0 : 1.0;
    for (uint32_t k : genuine) {
      const Comparison& c = input.comparisons[k];
      // Negation turns a scale where low is good round, so the minimum picks the worse image on
      // either kind of scale: qualities 2 and 5 with low good become -2 and -5, and the pair gets
      // -5.
      pairQuality[q].push_back(
          std::min(orient * column.values[c.probe], orient * column.values[c.gallery]));
    }
    // Each image of the set counts once here however many comparisons use it, and images seen only
    // in impostor comparisons are included.
    for (size_t i = 0; i < inSet.size(); ++i) {
      if (inSet[i]) imageQuality[q].push_back(orient * column.values[i]);
    }
    orders.emplace_back(pairQuality[q]);
  }

  std::vector<std::vector<uint8_t>> errors;
  for (double fmr : options.fmrs) {
    OperatingPoint point;
    point.fmr = fmr;
    // The impostors are those of this set, so a group gets its own threshold and not the pooled
    // one.
    Threshold t = ThresholdAtFmr(impostorScores, genuineScores, fmr);
    point.threshold = sign * t.value;
    point.thresholdAboveEveryScore = t.aboveEveryScore;
    // When no score lies above the excluded one, the threshold is the next number up from it, and
    // this step down gives that score back exactly. Otherwise it is merely the neighbour of the
    // threshold.
    point.excludedScore = sign * std::nextafter(t.value, -std::numeric_limits<double>::infinity());
    point.falseMatches = t.falseMatches;
    std::vector<uint8_t> error(genuine.size());
    for (size_t i = 0; i < genuine.size(); ++i) {
      // A score equal to the threshold is a match; only a lower one fails.
      error[i] = genuineScores[i] < t.value;
      point.falseNonMatches += error[i];
    }
    point.fnmr = genuine.empty() ? kNaN
                                 : static_cast<double>(point.falseNonMatches) /
                                       static_cast<double>(genuine.size());
    point.fnmrLow = point.fnmrHigh = kNaN;
    IdealCurve(genuine.size(), point.falseNonMatches, options.maxReject, &point.ideal);
    point.idealArea = CurveArea(point.ideal);
    for (size_t q = 0; q < columns; ++q) {
      QualityCurve curve;
      curve.name = input.qualities[q].name;
      curve.lowerBetter = input.qualities[q].lowerBetter;
      RejectionCurve(orders[q], error, nullptr, options.maxReject, &curve.fnmr);
      curve.area = CurveArea(curve.fnmr);
      curve.areaLow = curve.areaHigh = kNaN;
      curve.suggestion =
          SuggestCut(imageQuality[q], pairQuality[q], orders[q], error, options.maxReject);
      point.qualities.push_back(std::move(curve));
    }
    errors.push_back(std::move(error));
    result.points.push_back(std::move(point));
  }

  // Confidence intervals: the same statistics over resamples of the
  // subjects, the threshold held where the whole set put it.
  const size_t resamples = genuine.empty() ? 0 : options.resamples;
  // The intervals keep the NaN set above. Leaving here also spares the resamples a 0 / 0 when
  // there is no genuine comparison.
  if (resamples == 0) return result;
  const size_t fmrs = options.fmrs.size();
  // Flat tables with the resample as the fastest index. With 3 columns and 1000 resamples, the
  // area for p = 1, q = 2, b = 5 lies at (1 * 3 + 2) * 1000 + 5 = 5005.
  std::vector<double> fnmrs(fmrs * resamples), areas(fmrs * columns * resamples);
  SubjectResampler resampler(options.seed, subjects.size());
  // Each resample's figures go to its own place, whichever thread draws it.
  ShareOut(resamples, options.threads, [&](size_t b) {
    // The working vectors are local to the call, so threads share only data they read and the two
    // result tables, where each b writes its own cells.
    std::vector<uint32_t> counts, weight(genuine.size());
    std::vector<double> curve;
    resampler.Draw(b, &counts);
    size_t total = 0;
    for (size_t i = 0; i < genuine.size(); ++i) {
      // A comparison counts as often as its subject was drawn: twice for a subject drawn twice,
      // not at all for one left out.
      weight[i] = counts[pairSubject[i]];
      total += weight[i];
    }
    for (size_t p = 0; p < fmrs; ++p) {
      size_t failed = 0;
      for (size_t i = 0; i < genuine.size(); ++i) failed += weight[i] * errors[p][i];
      fnmrs[p * resamples + b] = static_cast<double>(failed) / static_cast<double>(total);
      for (size_t q = 0; q < columns; ++q) {
        RejectionCurve(orders[q], errors[p], weight.data(), options.maxReject, &curve);
        // A resample that happens to hold no false non-match stores NaN, since CurveArea has
        // nothing to divide by.
        areas[(p * columns + q) * resamples + b] = CurveArea(curve);
      }
    }
  });
  // A confidence of 0.95 leaves 0.025 on each side, so the interval runs from the 0.025 to the
  // 0.975 quantile.
  const double tail = (1 - options.confidence) / 2;
  for (size_t p = 0; p < fmrs; ++p) {
    OperatingPoint& point = result.points[p];
    std::vector<double> values(fnmrs.begin() + p * resamples, fnmrs.begin() + (p + 1) * resamples);
    point.fnmrLow = Quantile(values, tail);
    point.fnmrHigh = Quantile(values, 1 - tail);
    for (size_t q = 0; q < columns; ++q) {
      auto begin = areas.begin() + (p * columns + q) * resamples;
      values.assign(begin, begin + resamples);
      point.qualities[q].areaLow = Quantile(values, tail);
      point.qualities[q].areaHigh = Quantile(values, 1 - tail);
    }
  }
  return result;
}

}  // namespace

Evaluation Evaluate(const EvaluationInput& input, const EvaluationOptions& options) {
  CheckOptions(options);
  Evaluation evaluation;
  evaluation.options = options;
  // Slot 0 is the pooled set and group g has slot 1 + g. A comparison without a group goes into
  // the pooled set alone.
  std::vector<std::vector<uint32_t>> members(1 + input.groupNames.size());
  for (size_t k = 0; k < input.comparisons.size(); ++k) {
    members[0].push_back(static_cast<uint32_t>(k));
    if (!input.comparisonGroup.empty() && input.comparisonGroup[k] >= 0) {
      members[1 + input.comparisonGroup[k]].push_back(static_cast<uint32_t>(k));
    }
  }
  // The pooled set is added even when empty, because the JSON report reads groups[0] without
  // asking.
  evaluation.groups.push_back(EvaluateSet(input, members[0], "all", options));
  for (size_t g = 0; g < input.groupNames.size(); ++g) {
    if (members[1 + g].empty()) continue;
    evaluation.groups.push_back(EvaluateSet(input, members[1 + g], input.groupNames[g], options));
  }
  return evaluation;
}

std::vector<double> ReportFractions(double maxReject) {
  std::vector<double> fractions;
  // Counting whole percents avoids the error that adding 0.01 repeatedly would build up. A
  // maxReject of 0.125 gives 0 to 0.12 and then 0.125 itself. It must not be negative, or the list
  // would be empty when back() is called.
  for (int percent = 0; percent <= 100; ++percent) {
    double f = percent / 100.0;
    if (f > maxReject * (1 + 1e-12)) break;
    fractions.push_back(f);
  }
  if (std::fabs(fractions.back() - maxReject) > 1e-12) fractions.push_back(maxReject);
  return fractions;
}

double CurveAt(const std::vector<double>& curve, size_t genuine, double fraction) {
  if (curve.empty()) return kNaN;
  // The fraction is rounded down to a count by the rule that sized the curve: 0.05 of 50
  // comparisons is 2.5 and reads point 2. Fractions past the end read the last point.
  size_t j = std::min(FractionOf(fraction, genuine), curve.size() - 1);
  return curve[j];
}

}  // namespace vamor_evaluate
