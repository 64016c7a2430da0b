/*
 * Writes a finished evaluation as JSON, as CSV rows of every curve point, and as text for people.
 * All three walk the groups, then the operating points, then the quality curves, and share the
 * helpers that format numbers and suggestions. The JSON and the text sample the curves through
 * CurveAt at listed fractions, whereas the CSV gives each rejected count its own row. Undefined
 * figures arrive as NaN and come out as null or are marked or left out in the text.
 */
#include "evaluation_report.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace vamor_evaluate {

// std::to_chars gives the shortest digits that read back as the same double, in any locale. JSON
// has no NaN or infinity, so those become null; an infinite threshold arises when a set has no
// scores.
std::string NumberText(double value) {
  if (!std::isfinite(value)) return "null";
  // Negative zero compares equal to 0 and is replaced by the positive one. It arises when a score
  // of 0 is negated for distances.
  if (value == 0) value = 0;  // no "-0"
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

std::string ThresholdText(const OperatingPoint& point, bool distances) {
  if (!point.thresholdAboveEveryScore) return NumberText(point.threshold);
  return (distances ? "below " : "above ") + NumberText(point.excludedScore);
}

namespace {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned char>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Percent(double fraction) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.0f %%", fraction * 100);
  return buffer;
}

// "1 %", "0.1 %": a false match rate as people write it.
std::string RateText(double fmr) {
  char buffer[32];
  // %g drops trailing zeros, so 0.01 gives "1 %" and 0.001 gives "0.1 %", where the whole percents
  // of Percent would show 0.
  std::snprintf(buffer, sizeof buffer, "%g %%", fmr * 100);
  return buffer;
}

// The cut was chosen on qualities oriented so that higher is better. Where low is good they were
// negated, so a cut of -3 is shown as 3.
double CutValue(const QualityCurve& curve) {
  return curve.lowerBetter ? -curve.suggestion.cut : curve.suggestion.cut;
}

// An empty whole gives NaN, which NumberText writes as null.
double Share(size_t part, size_t whole) {
  return whole == 0 ? std::nan("") : static_cast<double>(part) / static_cast<double>(whole);
}

// Writes [fraction, rate] pairs. With few comparisons neighbouring fractions read the same point:
// of 10 genuine comparisons, 0.01 to 0.09 all round down to none rejected, and 0.1 is the first to
// reject one.
std::string ErcJson(const std::vector<double>& curve, size_t genuine, double maxReject) {
  std::string out = "[";
  for (double f : ReportFractions(maxReject)) {
    // Only the opening bracket is there before the first pair, so a longer string needs a comma.
    if (out.size() > 1) out += ",";
    out += "[" + NumberText(f) + "," + NumberText(CurveAt(curve, genuine, f)) + "]";
  }
  return out + "]";
}

std::string IntervalJson(double low, double high) {
  if (std::isnan(low) || std::isnan(high)) return "null";
  return "[" + NumberText(low) + "," + NumberText(high) + "]";
}

// Returns members without the enclosing braces, so that GroupJson can place them either directly
// in the group's object or in an object of their own.
std::string PointJson(const OperatingPoint& point, const GroupEvaluation& group,
                      const EvaluationOptions& options) {
  std::string out;
  out += "\"fmr\":" + NumberText(point.fmr);
  out += ",\"threshold\":" + NumberText(point.threshold);
  if (point.thresholdAboveEveryScore) {
    out += ",\"threshold_beyond\":" + NumberText(point.excludedScore);
  }
  out += ",\"false_matches\":" + std::to_string(point.falseMatches);
  out += ",\"fnmr\":" + NumberText(point.fnmr);
  out += ",\"fnmr_interval\":" + IntervalJson(point.fnmrLow, point.fnmrHigh);
  out += ",\"false_non_matches\":" + std::to_string(point.falseNonMatches);
  out += ",\"ideal\":{\"erc\":" + ErcJson(point.ideal, group.genuine, options.maxReject) +
         ",\"area\":" + NumberText(point.idealArea) + "}";
  out += ",\"qualities\":{";
  for (size_t q = 0; q < point.qualities.size(); ++q) {
    const QualityCurve& curve = point.qualities[q];
    if (q > 0) out += ",";
    out += JsonString(curve.name) + ":{\"lower_better\":" + (curve.lowerBetter ? "true" : "false");
    out += ",\"erc\":" + ErcJson(curve.fnmr, group.genuine, options.maxReject);
    out += ",\"area\":" + NumberText(curve.area);
    out += ",\"area_interval\":" + IntervalJson(curve.areaLow, curve.areaHigh);
    const Suggestion& s = curve.suggestion;
    out += ",\"suggested\":";
    if (!s.found) {
      out += "null";
    } else {
      out += "{\"quality\":" + NumberText(CutValue(curve));
      out += ",\"reject\":\"";
      // Follows the input's scale, like CutValue: where low is good, the captures to reject lie
      // above the cut.
      out += curve.lowerBetter ? "above" : "below";
      out += "\",\"captures_removed\":" + NumberText(Share(s.capturesRemoved, s.captures));
      out += ",\"genuine_removed\":" + NumberText(Share(s.genuineRemoved, s.genuine));
      out += ",\"false_non_matches_removed\":" + NumberText(Share(s.errorsRemoved, s.errors));
      out += ",\"text\":" + JsonString(SuggestionText(curve, point.fmr)) + "}";
    }
    out += "}";
  }
  return out + "}";
}

std::string GroupJson(const GroupEvaluation& group, const EvaluationOptions& options) {
  std::string out = "\"genuine\":" + std::to_string(group.genuine) +
                    ",\"impostor\":" + std::to_string(group.impostor) +
                    ",\"images\":" + std::to_string(group.images) +
                    ",\"subjects\":" + std::to_string(group.subjects);
  // The first false match rate is written twice, here as members of the group itself and again in
  // operating_points. points[0] exists because Evaluate refuses an empty list of rates.
  out += "," + PointJson(group.points[0], group, options);
  out += ",\"operating_points\":[";
  for (size_t p = 0; p < group.points.size(); ++p) {
    if (p > 0) out += ",";
    out += "{" + PointJson(group.points[p], group, options) + "}";
  }
  return out + "]";
}

std::string CsvField(const std::string& text) {
  // Quotes are added only where a comma, quote or line break would split the field; a quote inside
  // is then doubled, so a"b becomes "a""b".
  if (text.find_first_of(",\"\n\r") == std::string::npos) return text;
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string EvaluationJson(const Evaluation& evaluation) {
  const EvaluationOptions& options = evaluation.options;
  // The text ends in a comma because GroupJson returns bare members that continue the same object.
  std::string out = "{\"max_reject\":" + NumberText(options.maxReject) +
                    ",\"resamples\":" + std::to_string(options.resamples) +
                    ",\"confidence\":" + NumberText(options.confidence) +
                    ",\"distances\":" + (options.distances ? "true" : "false") + ",";
  out += GroupJson(evaluation.groups[0], options);
  out += ",\"groups\":{";
  // Starts at 1: the pooled set is already at the top level and is not repeated among the groups.
  for (size_t g = 1; g < evaluation.groups.size(); ++g) {
    if (g > 1) out += ",";
    out += JsonString(evaluation.groups[g].name) + ":{" + GroupJson(evaluation.groups[g], options) +
           "}";
  }
  return out + "}}\n";
}

std::string CurvesCsv(const Evaluation& evaluation) {
  std::string out = "group,fmr,threshold,curve,rejected,fraction_rejected,fnmr\n";
  for (const GroupEvaluation& group : evaluation.groups) {
    // Its curves still hold one point, for which the fraction rejected would be 0 / 0.
    if (group.genuine == 0) continue;  // no curve
    for (const OperatingPoint& point : group.points) {
      std::string prefix = CsvField(group.name) + "," + NumberText(point.fmr) + "," +
                           NumberText(point.threshold) + ",";
      // One row per point, with j genuine comparisons rejected: j = 3 of 200 gives the fraction
      // 0.015. The prefix repeats the group, rate and threshold so that each row can be read
      // alone.
      auto rows = [&](const std::string& name, const std::vector<double>& curve) {
        for (size_t j = 0; j < curve.size(); ++j) {
          out += prefix + CsvField(name) + "," + std::to_string(j) + "," +
                 NumberText(static_cast<double>(j) / static_cast<double>(group.genuine)) + "," +
                 NumberText(curve[j]) + "\n";
        }
      };
      for (const QualityCurve& curve : point.qualities) rows(curve.name, curve.fnmr);
      rows("ideal", point.ideal);
    }
  }
  return out;
}

std::string SuggestionText(const QualityCurve& curve, double fmr) {
  const Suggestion& s = curve.suggestion;
  // The empty string tells EvaluationText to print no line for this column.
  if (!s.found) return "";
  return std::string("rejecting captures ") + (curve.lowerBetter ? "above " : "below ") +
         NumberText(CutValue(curve)) + " removes " + Percent(Share(s.capturesRemoved, s.captures)) +
         " of captures and " + Percent(Share(s.errorsRemoved, s.errors)) +
         " of this matcher's false non-matches at FMR " + RateText(fmr);
}

// "1 image", "2 images".
static std::string Counted(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string EvaluationText(const Evaluation& evaluation) {
  const EvaluationOptions& options = evaluation.options;
  std::string out;
  // Scratch space for one formatted piece at a time. snprintf cuts a longer piece to fit, which
  // limits a quality name; group names bypass it.
  char line[512];
  // A fixed short list, unlike the fractions of the JSON. Those above maxReject are dropped, so a
  // limit of 0.15 shows 0, 5 and 10 %.
  const double shown[] = {0.0, 0.05, 0.1, 0.2, 0.3};
  for (const GroupEvaluation& group : evaluation.groups) {
    out += group.name + ": " + std::to_string(group.genuine) + " genuine and " +
           Counted(group.impostor, "impostor comparison", "impostor comparisons") + ", " +
           Counted(group.images, "image", "images") + ", " +
           Counted(group.subjects, "subject", "subjects") + "\n";
    // The counts above are still printed, but the rates would all be NaN.
    if (group.genuine == 0) {
      out += "  no genuine comparison: nothing to evaluate\n";
      continue;
    }
    for (const OperatingPoint& point : group.points) {
      std::snprintf(line, sizeof line, "  FMR %s: threshold %s (%s), FNMR %.2f %% (%zu of %zu)",
                    RateText(point.fmr).c_str(),
                    ThresholdText(point, evaluation.options.distances).c_str(),
                    Counted(point.falseMatches, "false match", "false matches").c_str(),
                    point.fnmr * 100, point.falseNonMatches, group.genuine);
      out += line;
      // NaN here means that no resamples were drawn, so the interval is left out.
      if (!std::isnan(point.fnmrLow)) {
        std::snprintf(line, sizeof line, " [%.2f .. %.2f %%]", point.fnmrLow * 100,
                      point.fnmrHigh * 100);
        out += line;
      }
      out += "\n    FNMR % after rejecting";
      for (double f : shown) {
        if (f > options.maxReject * (1 + 1e-12)) break;
        std::snprintf(line, sizeof line, " %6.0f %%", f * 100);
        out += line;
      }
      out += "    area\n";
      auto row = [&](const std::string& name, const std::vector<double>& curve, double area,
                     double low, double high) {
        std::snprintf(line, sizeof line, "    %-20s", name.c_str());
        out += line;
        for (double f : shown) {
          // The same test as in the heading, so that a row has as many figures as there are
          // headings. Without it CurveAt would repeat the curve's last point under fractions that
          // were never computed.
          if (f > options.maxReject * (1 + 1e-12)) break;
          std::snprintf(line, sizeof line, " %8.2f", CurveAt(curve, group.genuine, f) * 100);
          out += line;
        }
        // No false non-match to reject: the area is undefined (null in JSON).
        if (std::isnan(area)) {
          out += "      n/a";
        } else {
          std::snprintf(line, sizeof line, "    %.3f", area);
          out += line;
        }
        if (!std::isnan(low)) {
          std::snprintf(line, sizeof line, " [%.3f .. %.3f]", low, high);
          out += line;
        }
        out += "\n";
      };
      for (const QualityCurve& curve : point.qualities) {
        row(curve.name + (curve.lowerBetter ? " (low good)" : ""), curve.fnmr, curve.area,
            curve.areaLow, curve.areaHigh);
      }
      // No interval is computed for the ideal curve; the two NaN values make the row leave the
      // brackets out.
      row("ideal", point.ideal, point.idealArea, std::nan(""), std::nan(""));
      // The suggestions follow in a second pass so that they do not break up the table of rows.
      for (const QualityCurve& curve : point.qualities) {
        std::string text = SuggestionText(curve, point.fmr);
        if (!text.empty()) out += "    " + curve.name + ": " + text + "\n";
      }
    }
  }
  return out;
}

}  // namespace vamor_evaluate
