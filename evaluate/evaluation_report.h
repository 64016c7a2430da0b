// An evaluation as text for a reader, as one JSON object, and its curves
// as CSV rows.
#pragma once

#include <string>

#include "evaluation.h"

namespace vamor_evaluate {

// One JSON object: the pooled set's figures at the first false match rate
// (fmr, threshold, fnmr, genuine, impostor, ideal, qualities: per column
// erc as [fraction rejected, FNMR] pairs and area), every rate in
// operating_points, and the same for each group in groups.
std::string EvaluationJson(const Evaluation& evaluation);

// Every step of every curve: group, fmr, threshold, curve (a quality
// column or "ideal"), rejected, fraction_rejected, fnmr.
std::string CurvesCsv(const Evaluation& evaluation);

// A summary for a terminal: per group and rate the threshold, the FNMR,
// each column's area with its interval and curve points, and the suggested
// quality threshold.
std::string EvaluationText(const Evaluation& evaluation);

// "rejecting captures below 30 removes 12 % of captures and 41 % of this
// matcher's false non-matches at FMR 1 %"; empty when nothing is suggested.
std::string SuggestionText(const QualityCurve& curve, double fmr);

// The threshold as a reader takes it: "21", or "above 1556" ("below" for
// distances) when no comparison scores beyond the impostor score excluded.
std::string ThresholdText(const OperatingPoint& point, bool distances);

// The shortest text that reads back as the same double ("0.1", "28"),
// "null" for NaN and infinities (which JSON cannot hold).
std::string NumberText(double value);

}  // namespace vamor_evaluate
