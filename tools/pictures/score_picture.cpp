#include "pictures/score_picture.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "commands/feedback_text.h"
#include "decode_budget.h"
#include "pictures/drawing_support.h"

namespace vamor_tool {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Angles count in steps of 1.5 degrees; y grows downwards, so positive
// angles turn clockwise on the picture.
constexpr double kRadiansPerStep = 1.5 * kPi / 180.0;
constexpr int kBlock = 16;
constexpr double kCaptionLine = 20;
constexpr double kCaptionPad = 8;

struct Colour {
  double r, g, b;
};
constexpr Colour kBackgroundTint{0.25, 0.45, 0.85};
constexpr Colour kEnding{0.95, 0.15, 0.15};
constexpr Colour kBifurcation{0.1, 0.75, 0.25};
constexpr Colour kCore{0.9, 0.1, 0.9};
constexpr Colour kDelta{0.0, 0.8, 0.9};
constexpr Colour kFlow{0.05, 0.05, 0.2};
// The ridge direction lines: light enough over the print that the ridges
// under them stay visible.
constexpr double kFlowAlpha = 0.55;
constexpr double kFlowBackgroundAlpha = 0.25;
// Grey under the heat map where the image layer is off.
constexpr double kPlainGrey = 200;

// The heat map's colour stops: clear ridges green, the pass limit (120)
// yellow, the structure limit (196) red, flat areas (255) purple.
struct HeatStop {
  int value;
  Colour colour;
};
constexpr HeatStop kHeatStops[] = {{0, {0.1, 0.65, 0.3}},
                                   {60, {0.55, 0.85, 0.2}},
                                   {120, {1.0, 0.85, 0.1}},
                                   {196, {0.95, 0.25, 0.1}},
                                   {255, {0.55, 0.0, 0.4}}};

void SetColour(cairo_t* cr, Colour c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

uint32_t Pack(double r, double g, double b) {
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
         static_cast<uint32_t>(b);
}

// The image layer: the grey image (plain grey without the image layer), the
// disorder of foreground pixels as heat colours over it, background pixels
// tinted. One picture pixel per image pixel.
std::unique_ptr<cairo_surface_t, SurfaceFree> ImageSurface(const Extraction& e,
                                                           const PictureLayers& layers) {
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, e.width, e.height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < e.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < e.width; ++x) {
      const size_t i = static_cast<size_t>(y) * e.width + x;
      // Ridges are drawn lighter than black, so that every mark stays visible.
      const double v = layers.image ? 70 + 0.72 * e.resampledImage[i] : kPlainGrey;
      // The background tint, or the heat colour, half over the image.
      Colour tint = kBackgroundTint;
      if ((e.foregroundMask[i] & 128) == 0) {
        if (!layers.heat) {
          row[x] = Pack(v, v, v);
          continue;
        }
        const uint32_t heat = HeatColour(e.disorderMap[i]);
        if (!layers.image) {
          row[x] = heat;
          continue;
        }
        tint = {((heat >> 16) & 255) / 255.0, ((heat >> 8) & 255) / 255.0, (heat & 255) / 255.0};
      }
      const double alpha = 0.45;
      row[x] = Pack((1 - alpha) * v + alpha * 255 * tint.r, (1 - alpha) * v + alpha * 255 * tint.g,
                    (1 - alpha) * v + alpha * 255 * tint.b);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

// Bytes held in the process budget (decode_budget.h) while a picture is
// drawn. The caller holds no other reservation, so waiting cannot deadlock.
class SurfaceReservation {
 public:
  ~SurfaceReservation() { DecodeBudget::Process().Release(bytes_); }
  // Waits until `bytes` fit; false at once when they exceed the budget.
  bool Take(uint64_t bytes) {
    if (!DecodeBudget::Process().Acquire(bytes)) return false;
    bytes_ = bytes;
    return true;
  }

 private:
  uint64_t bytes_ = 0;
};

// The pixel orientation field sampled at the centre of every 16 x 16 block:
// full strength over the foreground, dimmed over the background.
void DrawOrientationField(cairo_t* cr, const Extraction& e, double scale) {
  cairo_set_line_width(cr, std::max(1.0, 0.5 * scale));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  const double half = 0.3 * kBlock * scale;
  for (const bool foreground : {false, true}) {
    SetColour(cr, kFlow, foreground ? kFlowAlpha : kFlowBackgroundAlpha);
    for (int by = kBlock / 2; by < e.height; by += kBlock) {
      for (int bx = kBlock / 2; bx < e.width; bx += kBlock) {
        const size_t i = static_cast<size_t>(by) * e.width + bx;
        const int v = e.orientationField[i] & 127;
        if (v >= 120 || ((e.foregroundMask[i] & 128) == 0) != foreground) continue;
        const double x = (bx + 0.5) * scale, y = (by + 0.5) * scale;
        const double dx = half * std::cos(v * kRadiansPerStep),
                     dy = half * std::sin(v * kRadiansPerStep);
        cairo_move_to(cr, x - dx, y - dy);
        cairo_line_to(cr, x + dx, y + dy);
      }
    }
    cairo_stroke(cr);
  }
}

// A direction tick from (x, y) for a direction in steps of 1.5 degrees (full turn 240).
void Tick(cairo_t* cr, double x, double y, int direction, double from, double length) {
  const double a = direction * kRadiansPerStep;
  cairo_move_to(cr, x + from * std::cos(a), y + from * std::sin(a));
  cairo_line_to(cr, x + length * std::cos(a), y + length * std::sin(a));
}

void EndingSymbol(cairo_t* cr, double x, double y, double size) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, size, 0, 2 * kPi);
}

void BifurcationSymbol(cairo_t* cr, double x, double y, double size) {
  cairo_rectangle(cr, x - size, y - size, 2 * size, 2 * size);
}

void CoreSymbol(cairo_t* cr, double x, double y, double size) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, size, 0, 2 * kPi);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x, y, size * 0.45, 0, 2 * kPi);
}

void DeltaSymbol(cairo_t* cr, double x, double y, double size) {
  cairo_move_to(cr, x, y - size);
  cairo_line_to(cr, x + size * 0.87, y + size * 0.5);
  cairo_line_to(cr, x - size * 0.87, y + size * 0.5);
  cairo_close_path(cr);
}

void OtherSingularSymbol(cairo_t* cr, double x, double y, double size) {
  cairo_move_to(cr, x, y - size);
  cairo_line_to(cr, x + size, y);
  cairo_line_to(cr, x, y + size);
  cairo_line_to(cr, x - size, y);
  cairo_close_path(cr);
}

// A symbol outlined in black under its colour, so it shows on ridges and
// valleys alike.
template <typename Shape>
void Outlined(cairo_t* cr, Colour colour, double width, Shape shape) {
  shape();
  cairo_set_source_rgba(cr, 0, 0, 0, 0.45);
  cairo_set_line_width(cr, width + 1.5);
  cairo_stroke_preserve(cr);
  SetColour(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

struct SymbolSizes {
  double minutia, singular, tick, singularTick, line;
};

SymbolSizes SizesFor(double scale) {
  const double u = std::max(1.0, scale);
  // Thin open symbols: the ridges under and inside them stay visible.
  return {std::max(3.5, 3.0 * u), std::max(6.0, 6.0 * u), std::max(10.0, 9.0 * u),
          std::max(18.0, 16.0 * u), std::max(1.0, 0.35 * u + 0.6)};
}

void DrawMinutiae(cairo_t* cr, const vamor::FeatureSet& fs, double scale) {
  const SymbolSizes s = SizesFor(scale);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (int i = 0; i < fs.minutiaCount; ++i) {
    const double x = (fs.minutiaX[i] + 0.5) * scale, y = (fs.minutiaY[i] + 0.5) * scale;
    const bool ending = fs.minutiaType[i] == 0;
    Outlined(cr, ending ? kEnding : kBifurcation, s.line, [&] {
      if (ending) {
        EndingSymbol(cr, x, y, s.minutia);
      } else {
        BifurcationSymbol(cr, x, y, s.minutia * 0.85);
      }
      Tick(cr, x, y, fs.minutiaDir[i], s.minutia, s.minutia + s.tick);
    });
  }
}

void DrawSingularPoints(cairo_t* cr, const vamor::FeatureSet& fs, double scale) {
  const SymbolSizes s = SizesFor(scale);
  for (int i = 0; i < fs.singularCount; ++i) {
    const double x = (fs.singularX[i] + 0.5) * scale, y = (fs.singularY[i] + 0.5) * scale;
    const int type = fs.singularType[i];
    const Colour colour = type > 0 ? kCore : kDelta;
    Outlined(cr, colour, s.line + 0.5, [&] {
      if (type == 1 || type == 2) {
        CoreSymbol(cr, x, y, s.singular);
        if (type == 2) {  // a whorl centre: one ring more
          cairo_new_sub_path(cr);
          cairo_arc(cr, x, y, s.singular * 1.4, 0, 2 * kPi);
        }
      } else if (type == -1) {
        DeltaSymbol(cr, x, y, s.singular);
      } else {
        OtherSingularSymbol(cr, x, y, s.singular);
      }
      Tick(cr, x, y, fs.singularDir[i], s.singular, s.singular + s.singularTick);
    });
  }
}

void Text(cairo_t* cr, double x, double y, const std::string& text) {
  cairo_move_to(cr, x, y);
  cairo_show_text(cr, text.c_str());
}

// Places legend entries left to right, starting a new line when one would
// run past the caption's right edge.
struct LegendCursor {
  cairo_t* cr;
  double x, y, right;
  // Moves to the next line unless `needed` more pixels fit; returns the x to draw at.
  double Take(double needed) {
    if (x > kCaptionPad && x + needed > right) {
      x = kCaptionPad;
      y += kCaptionLine;
    }
    const double at = x;
    x += needed;
    return at;
  }
};

// A legend entry: symbol, then label.
template <typename Shape>
void LegendEntry(LegendCursor* at, Colour colour, const std::string& label, Shape shape) {
  const double x = at->Take(16 + TextAdvance(at->cr, label) + 14);
  Outlined(at->cr, colour, 1.5, [&] { shape(x + 6, at->y - 5); });
  cairo_set_source_rgb(at->cr, 1, 1, 1);
  Text(at->cr, x + 16, at->y, label);
}

void SwatchEntry(LegendCursor* at, Colour colour, double alpha, const std::string& label) {
  const double x = at->Take(16 + TextAdvance(at->cr, label) + 14);
  SetColour(at->cr, colour, alpha);
  cairo_rectangle(at->cr, x, at->y - 10, 10, 10);
  cairo_fill(at->cr);
  cairo_set_source_rgb(at->cr, 1, 1, 1);
  Text(at->cr, x + 16, at->y, label);
}

void FlowEntry(LegendCursor* at, double alpha, const std::string& label) {
  const double x = at->Take(22 + TextAdvance(at->cr, label) + 14);
  // On the image's grey, as the lines are seen.
  cairo_set_source_rgb(at->cr, 0.8, 0.8, 0.8);
  cairo_rectangle(at->cr, x, at->y - 11, 18, 12);
  cairo_fill(at->cr);
  SetColour(at->cr, kFlow, alpha);
  cairo_set_line_width(at->cr, 2);
  cairo_move_to(at->cr, x + 3, at->y - 1);
  cairo_line_to(at->cr, x + 15, at->y - 9);
  cairo_stroke(at->cr);
  cairo_set_source_rgb(at->cr, 1, 1, 1);
  Text(at->cr, x + 22, at->y, label);
}

// The heat colours as a bar from 0 to 255, each tick numbered, then every
// colour named with what its value means. Starts on a line of its own;
// returns the y of its last line.
double HeatLegend(cairo_t* cr, double left, double y, double right) {
  const double barWidth = 256;
  const double x = left;
  for (int i = 0; i < static_cast<int>(barWidth); ++i) {
    const uint32_t c = HeatColour(i);
    cairo_set_source_rgb(cr, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                         (c & 255) / 255.0);
    cairo_rectangle(cr, x + i, y - 11, 1, 12);
    cairo_fill(cr);
  }
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1);
  for (const HeatStop& stop : kHeatStops) {
    cairo_move_to(cr, x + stop.value + 0.5, y - 13);
    cairo_line_to(cr, x + stop.value + 0.5, y + 4);
  }
  cairo_stroke(cr);
  Text(cr, x + barWidth + 10, y, "ridge disorder over the print (the heat map)");
  // The numbers under their ticks, kept apart.
  y += 14;
  double free = x;
  for (const HeatStop& stop : kHeatStops) {
    const std::string number = std::to_string(stop.value);
    const double w = TextAdvance(cr, number);
    const double at = std::max(free, x + stop.value - w / 2);
    Text(cr, at, y, number);
    free = at + w + 4;
  }
  // Every colour named with its meaning.
  y += kCaptionLine;
  LegendCursor at{cr, left, y, right};
  const struct {
    int value;
    const char* meaning;
  } kMeanings[] = {{0, "green, 0 to 60: clear ridges"},
                   {120, "yellow, 120: the pass limit (a print this unclear overall fails)"},
                   {196, "red, 196 and over: no ridge structure, left out of the print"},
                   {255, "purple, 255: flat, no ridges at all"}};
  for (const auto& m : kMeanings) {
    const uint32_t c = HeatColour(m.value);
    SwatchEntry(&at, {((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0}, 1,
                m.meaning);
  }
  return at.y;
}

// `text` broken into lines that fit `width` in the current font.
std::vector<std::string> Wrapped(cairo_t* cr, const std::string& text, double width) {
  std::vector<std::string> lines;
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    const std::string longer = line.empty() ? word : line + " " + word;
    if (!line.empty() && TextAdvance(cr, longer) > width) {
      lines.push_back(line);
      line = word;
    } else {
      line = longer;
    }
    start = end + 1;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// `terms` joined by `separator` into lines that fit `width`, breaking only
// between terms, so that no term is ever split.
std::vector<std::string> WrappedTerms(cairo_t* cr, const std::vector<std::string>& terms,
                                      const std::string& separator, double width) {
  std::vector<std::string> lines;
  std::string line;
  for (const std::string& term : terms) {
    const std::string longer = line.empty() ? term : line + separator + term;
    if (!line.empty() && TextAdvance(cr, longer) > width) {
      lines.push_back(line);
      line = term;
    } else {
      line = longer;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

void Font(cairo_t* cr, bool bold, double size) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// The caption below the image, from `top`: the score in plain words, the
// image's name and size, the legend of what is drawn, the capture feedback,
// and last, on lines of their own, how the score is computed. Returns the
// caption's height; with `bandHeight` 0 nothing but text is drawn (to
// measure it first).
double DrawCaption(cairo_t* cr, const Extraction& e, const PictureLabels& labels, double top,
                   double width, double bandHeight) {
  const vamor::FeatureSet& fs = *e.features;
  const PictureLayers& layers = labels.layers;
  if (bandHeight > 0) {
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
    cairo_rectangle(cr, 0, top, width, bandHeight);
    cairo_fill(cr);
  }
  const double textWidth = width - 2 * kCaptionPad;
  char line[512];
  double y = top + kCaptionPad + 15;
  Font(cr, true, 14);
  cairo_set_source_rgb(cr, 1, 1, 1);
  vamor::CaptureMeasures measures = e.feedback.measures;
  if (!e.hasFeedback) {
    measures.quality = fs.quality;
    measures.foregroundPercent = e.foregroundPercent;
    measures.disorderScore = e.disorderScore;
  }
  for (const std::string& l :
       Wrapped(cr, vamor::ScoreCaption(measures, line, sizeof line), textWidth)) {
    Text(cr, kCaptionPad, y, l);
    y += kCaptionLine;
  }
  Font(cr, false, 12);
  cairo_set_source_rgb(cr, 0.85, 0.85, 0.85);
  std::snprintf(line, sizeof line, "%s   %dx%d at 500 dpi (from %d dpi, %s)", labels.title.c_str(),
                e.width, e.height, e.resolution.dpi, e.resolution.source);
  Text(cr, kCaptionPad, y, FitFromStart(cr, line, textWidth));
  y += kCaptionLine;

  const std::vector<std::string> advice =
      e.hasFeedback ? FeedbackSentences(e.feedback) : std::vector<std::string>{};
  if (e.hasFeedback && advice.empty()) {
    const bool good = measures.quality >= vamor::feedback_limits::kGoodScore;
    if (good) {
      cairo_set_source_rgb(cr, 0.6, 0.9, 0.6);
    } else {
      cairo_set_source_rgb(cr, 1.0, 0.8, 0.4);
    }
    for (const std::string& l :
         Wrapped(cr, vamor::NoCodeSentence(measures, line, sizeof line), textWidth)) {
      Text(cr, kCaptionPad, y, l);
      y += kCaptionLine;
    }
  }
  cairo_set_source_rgb(cr, 1.0, 0.8, 0.4);
  for (const std::string& sentence : advice) {
    for (const std::string& l : Wrapped(cr, sentence, textWidth)) {
      Text(cr, kCaptionPad, y, l);
      y += kCaptionLine;
    }
  }

  cairo_set_source_rgb(cr, 1, 1, 1);
  LegendCursor legend{cr, kCaptionPad, y + 4, width - kCaptionPad};
  const SymbolSizes s{5, 6, 0, 0, 1.5};
  if (layers.minutiae) {
    int endings = 0;
    for (int i = 0; i < fs.minutiaCount; ++i) endings += fs.minutiaType[i] == 0;
    LegendEntry(&legend, kEnding, std::to_string(endings) + " ridge endings (red circles)",
                [&](double cx, double cy) { EndingSymbol(cr, cx, cy, s.minutia); });
    LegendEntry(&legend, kBifurcation,
                std::to_string(fs.minutiaCount - endings) + " bifurcations (green squares)",
                [&](double cx, double cy) { BifurcationSymbol(cr, cx, cy, s.minutia * 0.85); });
  }
  if (layers.singular) {
    int cores = 0, deltas = 0;
    for (int i = 0; i < fs.singularCount; ++i) {
      cores += fs.singularType[i] > 0;
      deltas += fs.singularType[i] < 0;
    }
    LegendEntry(&legend, kCore,
                std::to_string(cores) + (cores == 1 ? " core" : " cores") + " (magenta rings)",
                [&](double cx, double cy) { CoreSymbol(cr, cx, cy, s.singular); });
    LegendEntry(&legend, kDelta,
                std::to_string(deltas) + (deltas == 1 ? " delta" : " deltas") + " (cyan triangles)",
                [&](double cx, double cy) { DeltaSymbol(cr, cx, cy, s.singular); });
  }
  SwatchEntry(&legend, kBackgroundTint, 1, "blue: background, not part of the print");
  if (layers.flow) {
    FlowEntry(&legend, kFlowAlpha, "ridge direction");
    FlowEntry(&legend, kFlowBackgroundAlpha, "ridge direction on the background");
  }
  y = legend.y + kCaptionLine;
  if (layers.heat) y = HeatLegend(cr, kCaptionPad, y + 4, width - kCaptionPad) + kCaptionLine;

  // How the score is computed, for those who want it: each term whole.
  const vamor::QualityTerms q = vamor::ComputeQualityTerms(e.foregroundPercent, e.disorderScore);
  auto term = [&line](const char* format, auto... values) {
    std::snprintf(line, sizeof line, format, values...);
    return std::string(line);
  };
  const std::vector<std::string> terms = {
      term("How the score is computed: foreground P = %d %%", q.P),
      term("disorder S = %d", q.S),
      term("t = (255 \u2212 S) \u00d7 100 / 256 = %d", q.t),
      term("clarity v = t + t/2 = %d", q.v),
      term("A = 100 \u2212 P = %d", q.A),
      term("B = 100 \u2212 v = %d", q.B),
      term("D = A\u00b2 + 2B\u00b2 = %d", q.D),
      term("X = (P + v) v B\u00b2 / 300D = %.2f", q.X),
      term("Y = 2v P A\u00b2 / 300D = %.2f", q.Y),
      term("score = 2 \u00d7 %d + %d = %d", static_cast<int>(q.X), static_cast<int>(q.Y),
           fs.quality),
  };
  Font(cr, false, 11);
  cairo_set_source_rgb(cr, 0.7, 0.7, 0.7);
  for (const std::string& l : WrappedTerms(cr, terms, ";  ", textWidth)) {
    Text(cr, kCaptionPad, y, l);
    y += kCaptionLine - 3;
  }
  return y - 15 - top + kCaptionPad;
}

}  // namespace

int DefaultPictureScale(int width, int height) {
  const int longer = std::max(1, std::max(width, height));
  return std::min(8, std::max(1, (600 + longer - 1) / longer));
}

uint32_t HeatColour(int disorder) {
  const int d = std::max(0, std::min(255, disorder));
  size_t k = 1;
  while (kHeatStops[k].value < d) ++k;
  const HeatStop& a = kHeatStops[k - 1];
  const HeatStop& b = kHeatStops[k];
  const double f = static_cast<double>(d - a.value) / (b.value - a.value);
  auto mix = [f](double from, double to) { return 255 * (from + f * (to - from)) + 0.5; };
  return Pack(mix(a.colour.r, b.colour.r), mix(a.colour.g, b.colour.g),
              mix(a.colour.b, b.colour.b));
}

bool ParseLayers(const std::string& list, PictureLayers* layers, std::string* error) {
  *layers = PictureLayers{false, false, false, false, false};
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const std::string name = list.substr(start, end - start);
    bool* layer = name == "image"      ? &layers->image
                  : name == "heat"     ? &layers->heat
                  : name == "flow"     ? &layers->flow
                  : name == "singular" ? &layers->singular
                  : name == "minutiae" ? &layers->minutiae
                                       : nullptr;
    if (layer == nullptr) {
      *error = "unknown layer '" + name + "' (want image, heat, flow, singular, minutiae)";
      return false;
    }
    *layer = true;
    start = end + 1;
  }
  return true;
}

uint64_t PictureSurfaceBound(int width, int height, int scale) {
  const int64_t pictureWidth = int64_t{width} * scale;
  const int64_t pictureHeight = int64_t{height} * scale + kCaptionRowsBound;
  if (pictureWidth > 32767 || pictureHeight > 32767) return 0;
  return 4 * uint64_t(pictureWidth * pictureHeight + int64_t{width} * height);
}

bool WriteInspectPicture(const Extraction& e, const PictureLabels& labels, int scale,
                         OutputSink* sink, std::string* error, std::shared_ptr<void>* prepaid,
                         uint64_t prepaidSurfaces) {
  const int64_t width = int64_t{e.width} * scale;
  const int64_t imageHeight = int64_t{e.height} * scale;
  // The caption's height, from drawing it once where nothing is kept.
  std::unique_ptr<cairo_surface_t, SurfaceFree> scratch(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
  std::unique_ptr<cairo_t, CairoFree> measure(cairo_create(scratch.get()));
  const double captionHeight = DrawCaption(measure.get(), e, labels, 0, width, 0);
  measure.reset();
  scratch.reset();
  const int64_t height = imageHeight + static_cast<int64_t>(std::ceil(captionHeight));
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (width > 32767 || height > 32767) {
    // Cairo's image surfaces are at most 32767 pixels a side.
    *error = "picture of " + size +
             " pixels is over the drawing library's limit of 32767 pixels a side; use a "
             "smaller --scale";
    return false;
  }
  // The picture's surface and the image layer's, 4 bytes a pixel, count
  // against the process budget the readers use: workers drawing at once
  // wait for each other instead of each taking gigabytes. A reservation
  // made for them before the image was read covers them when they fit in
  // it; otherwise it goes back first, so that nothing is held while waiting.
  SurfaceReservation held;
  const uint64_t surfaces = 4 * uint64_t(width * height + int64_t{e.width} * e.height);
  const bool covered = prepaid != nullptr && *prepaid && surfaces <= prepaidSurfaces;
  if (!covered && prepaid != nullptr) prepaid->reset();
  if (!covered && !held.Take(surfaces)) {
    *error = "picture of " + size + " pixels needs " +
             std::to_string((surfaces + (1 << 20) - 1) >> 20) + " MiB to draw, more than the " +
             std::to_string(DecodeBudget::Process().Total() >> 20) +
             " MiB allowed; use a smaller --scale";
    return false;
  }
  auto image = ImageSurface(e, labels.layers);
  std::unique_ptr<cairo_surface_t, SurfaceFree> picture(cairo_image_surface_create(
      CAIRO_FORMAT_RGB24, static_cast<int>(width), static_cast<int>(height)));
  if (!image || cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) {
    *error = "out of memory";
    return false;
  }
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(picture.get()));
  cairo_save(cr.get());
  cairo_scale(cr.get(), scale, scale);
  cairo_set_source_surface(cr.get(), image.get(), 0, 0);
  // Nearest pixel: every image pixel stays a sharp square.
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
  cairo_paint(cr.get());
  cairo_restore(cr.get());

  if (labels.layers.flow) DrawOrientationField(cr.get(), e, scale);
  if (labels.layers.singular) DrawSingularPoints(cr.get(), *e.features, scale);
  if (labels.layers.minutiae) DrawMinutiae(cr.get(), *e.features, scale);
  DrawCaption(cr.get(), e, labels, imageHeight, width, height - imageHeight);

  const cairo_status_t status = cairo_status(cr.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cannot draw the picture: ") + cairo_status_to_string(status);
    return false;
  }
  return WritePng(picture.get(), sink, "picture", error);
}

bool DrawThumbnail(const Extraction& e, const PictureLayers& layers, int side, Thumbnail* out) {
  auto image = ImageSurface(e, layers);
  // Small images grow to the square too, so that every thumbnail is legible.
  const double scale = static_cast<double>(side) / std::max(1, std::max(e.width, e.height));
  out->width = std::max(1, static_cast<int>(e.width * scale));
  out->height = std::max(1, static_cast<int>(e.height * scale));
  std::unique_ptr<cairo_surface_t, SurfaceFree> thumb(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, out->width, out->height));
  if (!image || cairo_surface_status(thumb.get()) != CAIRO_STATUS_SUCCESS) return false;
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(thumb.get()));
  cairo_scale(cr.get(), scale, scale);
  cairo_set_source_surface(cr.get(), image.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_GOOD);
  cairo_paint(cr.get());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return false;
  cr.reset();
  cairo_surface_flush(thumb.get());
  const unsigned char* data = cairo_image_surface_get_data(thumb.get());
  const int stride = cairo_image_surface_get_stride(thumb.get());
  out->rgb.resize(static_cast<size_t>(out->width) * out->height);
  for (int y = 0; y < out->height; ++y) {
    std::memcpy(&out->rgb[static_cast<size_t>(y) * out->width],
                data + static_cast<size_t>(y) * stride, static_cast<size_t>(out->width) * 4);
  }
  return true;
}

void ReleaseDrawingCaches() {
  // Cairo and fontconfig keep font caches for the life of the process;
  // dropping them leaves nothing behind for a leak checker.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace vamor_tool
