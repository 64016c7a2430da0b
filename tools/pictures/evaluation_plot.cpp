/*
 * Draws error-versus-reject charts, one panel for each operating point of each group, and writes
 * them as a single PNG. DrawEvaluationPlot sizes the surface for up to three panels a row, then
 * DrawPanel places title, grid, curves and legend at the panel's offset. All panels share one
 * cairo context, so each must undo its clip, rotation and dashes, and a drawing error anywhere is
 * found by the one status check at the end. Rates and reject shares arrive as fractions and are
 * turned into per cent when drawn.
 */
#include "pictures/evaluation_plot.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "evaluation_report.h"
#include "pictures/drawing_support.h"

namespace vamor_tool {

namespace {

using vamor_evaluate::Evaluation;
using vamor_evaluate::GroupEvaluation;
using vamor_evaluate::OperatingPoint;
using vamor_evaluate::QualityCurve;

constexpr int kPanelWidth = 560;
constexpr int kPanelHeight = 420;
constexpr int kTitleHeight = 44;
// Margins around the plot area, holding the title lines above and the axis labels to the left and
// below. They leave 560 - 62 - 18 = 480 by 420 - 52 - 58 = 310 pixels for the curves.
constexpr double kLeft = 62, kRight = 18, kTop = 52, kBottom = 58;

struct Colour {
  double r, g, b;
};
// Quality columns in turn; random and ideal are grey.
const Colour kColours[] = {{0.12, 0.38, 0.72}, {0.85, 0.42, 0.08}, {0.15, 0.55, 0.25},
                           {0.75, 0.15, 0.20}, {0.50, 0.30, 0.65}, {0.45, 0.35, 0.20}};

// A round upper end for the FNMR axis (in per cent) and its tick step.
void AxisRange(double top, double* end, double* step) {
  // Takes the first step that needs at most six intervals. For a top of 4.08, 0.5 would need more
  // than eight, so the step is 1 and the end rounds up to 5. A top above 150 passes every step and
  // gets 0 to 100 in steps of 20.
  const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 25};
  for (double s : steps) {
    if (top / s <= 6) {
      *step = s;
      *end = std::max(s, std::ceil(top / s) * s);
      return;
    }
  }
  *step = 20;
  *end = 100;
}

// The format must consume exactly one double; a result over 63 characters is cut.
std::string Formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

void Text(cairo_t* cr, double x, double y, const std::string& text, double align = 0) {
  cairo_move_to(cr, x - align * TextAdvance(cr, text), y);
  cairo_show_text(cr, text.c_str());
}

// Entry j is plotted at a reject share of j / genuine, so genuine must not be zero. With 200
// genuine comparisons and xEnd 0.2, entry 20 lies at 0.1 / 0.2, half the width. Values above yEnd
// are held at the top edge, while points beyond xEnd fall outside the plot and rely on the
// caller's clip.
void Curve(cairo_t* cr, const std::vector<double>& fnmr, size_t genuine, double x0, double y0,
           double width, double height, double xEnd, double yEnd) {
  for (size_t j = 0; j < fnmr.size(); ++j) {
    double x = x0 + width * (static_cast<double>(j) / static_cast<double>(genuine)) / xEnd;
    double y = y0 + height - height * std::min(fnmr[j] * 100, yEnd) / yEnd;
    if (j == 0) {
      cairo_move_to(cr, x, y);
    } else {
      cairo_line_to(cr, x, y);
    }
  }
  cairo_stroke(cr);
}

std::string AreaLabel(const QualityCurve& curve) {
  std::string label = curve.name + (curve.lowerBetter ? " (low good)" : "");
  // NaN marks a missing value: without an area the label ends here, and without areaLow just the
  // interval is left out. areaHigh is not tested, so it has to be set whenever areaLow is.
  if (std::isnan(curve.area)) return label + ": no area";
  label += ": area " + Formatted("%.3f", curve.area);
  if (!std::isnan(curve.areaLow)) {
    label +=
        " [" + Formatted("%.2f", curve.areaLow) + ", " + Formatted("%.2f", curve.areaHigh) + "]";
  }
  return label;
}

void DrawPanel(cairo_t* cr, const GroupEvaluation& group, const OperatingPoint& point,
               double maxReject, bool distances, double px, double py) {
  const double x0 = px + kLeft, y0 = py + kTop;
  const double width = kPanelWidth - kLeft - kRight, height = kPanelHeight - kTop - kBottom;
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 14);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  // The escapes are the UTF-8 bytes of a middle dot; the space after each ends the hex escape. An
  // fmr of 0.001 prints as "FMR 0.1 %".
  std::string title = group.name + " \xC2\xB7 FMR " + Formatted("%g", point.fmr * 100) +
                      " % \xC2\xB7 threshold " + vamor_evaluate::ThresholdText(point, distances);
  Text(cr, px + kLeft, py + 22, FitFromEnd(cr, title, width));
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 11);
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  Text(cr, px + kLeft, py + 40,
       std::to_string(group.genuine) + " genuine, " + std::to_string(group.impostor) +
           " impostor comparisons; " +
           (group.genuine == 0 ? std::string("no curve")
                               : "FNMR " + Formatted("%.2f", point.fnmr * 100) + " % (" +
                                     std::to_string(point.falseNonMatches) + ")"));

  // The axis leaves the legend's rows above the curves' start (random
  // rejection stays at that height).
  const size_t legendRows = point.qualities.size() + 2;
  // Legend rows are 16 pixels high, and the 18 covers its offset from the top, its padding and a
  // small gap. Two qualities make four rows, (64 + 18) / 310 = 0.26 of the height.
  const double legendShare = (16.0 * static_cast<double>(legendRows) + 18) / height;
  double yEnd = 1, yStep = 0.2;
  // Dividing by the share left under the legend raises the axis end: an FNMR of 3 % with four
  // legend rows gives 3 / 0.735 = 4.08 and an axis to 5 %, so the curves start well below the box.
  // The floor of 0.3 stops a long legend from flattening the curves without limit. A missing rate
  // counts as zero and gives an axis to 0.1 %.
  AxisRange(std::max(0.001, std::isnan(point.fnmr) ? 0.0 : point.fnmr * 100) /
                std::max(0.3, 1 - legendShare),
            &yEnd, &yStep);
  // A maxReject of 0.2 gives lines at 0, 5, 10, 15 and 20 per cent.
  const double xStep = maxReject > 0.5 ? 0.1 : 0.05;
  // Grid and axes.
  cairo_set_line_width(cr, 1);
  // The small tolerance keeps the last line, since repeated adding of a step such as 0.1 can end
  // slightly above yEnd.
  for (double v = 0; v <= yEnd + 1e-9; v += yStep) {
    double y = y0 + height - height * v / yEnd;
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    // A line one pixel wide is sharp only when centred on a pixel, hence the rounding plus one
    // half.
    cairo_move_to(cr, x0, std::round(y) + 0.5);
    cairo_line_to(cr, x0 + width, std::round(y) + 0.5);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    Text(cr, x0 - 6, y + 4, Formatted(yStep < 1 ? "%.1f" : "%.0f", v), 1);
  }
  for (double f = 0; f <= maxReject + 1e-9; f += xStep) {
    double x = x0 + width * f / maxReject;
    cairo_set_source_rgb(cr, 0.9, 0.9, 0.9);
    cairo_move_to(cr, std::round(x) + 0.5, y0);
    cairo_line_to(cr, std::round(x) + 0.5, y0 + height);
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
    Text(cr, x, y0 + height + 16, Formatted("%.0f", f * 100), 0.5);
  }
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_rectangle(cr, x0 + 0.5, y0 + 0.5, width - 1, height - 1);
  cairo_stroke(cr);
  Text(cr, x0 + width / 2, y0 + height + 34,
       "genuine comparisons rejected, worst pair quality first (%)", 0.5);
  // Turned a quarter anticlockwise, so the text reads upwards. The relative move runs along the
  // turned axis and shifts the start down by half the text's length, which centres it. The restore
  // undoes the rotation for what follows.
  cairo_save(cr);
  cairo_move_to(cr, px + 16, y0 + height / 2);
  cairo_rotate(cr, -M_PI / 2);
  cairo_rel_move_to(cr, -TextAdvance(cr, "FNMR (%)") / 2, 0);
  cairo_show_text(cr, "FNMR (%)");
  cairo_restore(cr);

  // Without genuine comparisons the panel keeps its title, grid and axes but gets no curves or
  // legend; going on would divide by zero in Curve.
  if (group.genuine == 0) return;
  cairo_save(cr);
  // The clip cuts off curve points beyond maxReject. It has to be set inside the save and restore
  // pair, or it would also hide the panels drawn later.
  cairo_rectangle(cr, x0, y0, width, height);
  cairo_clip(cr);
  // Random rejection keeps the rate where it starts; ideal removes the
  // false non-matches first.
  const double dashes[] = {6, 4}, dots[] = {2, 3};
  cairo_set_line_width(cr, 1.5);
  cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
  cairo_set_dash(cr, dots, 2, 0);
  double yRandom = y0 + height - height * std::min(point.fnmr * 100, yEnd) / yEnd;
  cairo_move_to(cr, x0, yRandom);
  cairo_line_to(cr, x0 + width, yRandom);
  cairo_stroke(cr);
  cairo_set_dash(cr, dashes, 2, 0);
  Curve(cr, point.ideal, group.genuine, x0, y0, width, height, maxReject, yEnd);
  cairo_set_dash(cr, nullptr, 0, 0);
  cairo_set_line_width(cr, 2);
  for (size_t q = 0; q < point.qualities.size(); ++q) {
    // The seventh quality reuses the first colour. The legend picks its colours with the same
    // expression, so the two must change together.
    const Colour& c = kColours[q % (sizeof kColours / sizeof kColours[0])];
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    Curve(cr, point.qualities[q].fnmr, group.genuine, x0, y0, width, height, maxReject, yEnd);
  }
  cairo_restore(cr);

  // Legend, top right inside the plot.
  std::vector<std::string> labels;
  // The order matters: the loop below recognises ideal by its index, equal to the number of
  // qualities, and takes the entry after it as random.
  for (const QualityCurve& curve : point.qualities) labels.push_back(AreaLabel(curve));
  labels.push_back(std::isnan(point.idealArea)
                       ? std::string("ideal: no area")
                       : "ideal: area " + Formatted("%.3f", point.idealArea));
  labels.push_back("random: area 1");
  double legendWidth = 0;
  for (const std::string& label : labels)
    legendWidth = std::max(legendWidth, TextAdvance(cr, label));
  // The 34 pixels are a 6 pixel inset, a 20 pixel line sample, a 4 pixel gap and 4 pixels at the
  // right. The cap of width - 8 keeps the box inside the plot, and labels that no longer fit are
  // shortened when drawn.
  legendWidth = std::min(legendWidth + 34, width - 8);
  const double lx = x0 + width - legendWidth - 6, ly = y0 + 6;
  cairo_set_source_rgba(cr, 1, 1, 1, 0.88);
  cairo_rectangle(cr, lx, ly, legendWidth, 16.0 * labels.size() + 6);
  cairo_fill(cr);
  for (size_t i = 0; i < labels.size(); ++i) {
    double y = ly + 14 + 16.0 * i;
    bool quality = i < point.qualities.size();
    if (quality) {
      const Colour& c = kColours[i % (sizeof kColours / sizeof kColours[0])];
      cairo_set_source_rgb(cr, c.r, c.g, c.b);
      cairo_set_line_width(cr, 2);
    } else {
      cairo_set_source_rgb(cr, 0.55, 0.55, 0.55);
      cairo_set_line_width(cr, 1.5);
      if (i == point.qualities.size()) {
        cairo_set_dash(cr, dashes, 2, 0);
      } else {
        cairo_set_dash(cr, dots, 2, 0);
      }
    }
    cairo_move_to(cr, lx + 6, y - 4);
    cairo_line_to(cr, lx + 26, y - 4);
    cairo_stroke(cr);
    // Back to solid lines, or the next label's sample and the next panel's grid would be dashed.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    Text(cr, lx + 30, y, FitFromEnd(cr, labels[i], legendWidth - 34));
  }
}

}  // namespace

bool DrawEvaluationPlot(const Evaluation& evaluation, OutputSink* sink, std::string* error) {
  size_t panels = 0;
  for (const GroupEvaluation& group : evaluation.groups) panels += group.points.size();
  const size_t columns = std::min<size_t>(3, panels);
  // Rounds up: four panels take three columns and two rows, a surface of 1680 by 884 pixels.
  const size_t rows = (panels + columns - 1) / columns;
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(columns * kPanelWidth),
                                 static_cast<int>(kTitleHeight + rows * kPanelHeight)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    *error = "out of memory";
    return false;
  }
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_source_rgb(cr.get(), 0.1, 0.1, 0.1);
  // One panel is narrower than the title at its full size: the title is
  // set smaller rather than cut.
  const std::string title = "Error versus reject: FNMR of the genuine comparisons kept";
  // Leaves 18 pixels on either side, so a single panel offers 524 pixels for the title.
  const double titleWidth = static_cast<double>(columns * kPanelWidth) - 36;
  FittingFontSize(cr.get(), title, titleWidth, 17, 12);
  Text(cr.get(), 18, 29, FitFromEnd(cr.get(), title, titleWidth));
  size_t panel = 0;
  for (const GroupEvaluation& group : evaluation.groups) {
    for (const OperatingPoint& point : group.points) {
      // Panels fill row by row: panel 4 of a three-column plot starts at x = 560 and y = 44 + 420
      // = 464.
      DrawPanel(cr.get(), group, point, evaluation.options.maxReject, evaluation.options.distances,
                static_cast<double>((panel % columns) * kPanelWidth),
                static_cast<double>(kTitleHeight + (panel / columns) * kPanelHeight));
      ++panel;
    }
  }
  // The context keeps its first error, so this catches a failure in any panel before anything is
  // written to the sink.
  const cairo_status_t status = cairo_status(cr.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cannot draw the plot: ") + cairo_status_to_string(status);
    return false;
  }
  return WritePng(surface.get(), sink, "the plot", error);
}

}  // namespace vamor_tool
