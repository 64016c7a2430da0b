/*
 * Renders an extraction as a PNG: the grey image enlarged, marks drawn over it and a caption panel
 * below. WriteInspectPicture drives it all: it builds the image surface, paints it scaled into a
 * larger picture, then passes one cairo context through the drawing functions, so later layers
 * cover earlier ones. Colour, line width and cap style set by one function persist in that context
 * until another changes them. Marks take image coordinates multiplied by the scale, while caption
 * sizes are fixed picture pixels. Cairo objects are held in owning pointers and released before
 * the library caches are dropped.
 */
#include "score_picture.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace vamor_tool {
namespace {

constexpr double kPi = 3.14159265358979323846;
// Angles count in steps of 1.5 degrees; y grows downwards, so positive
// angles turn clockwise on the picture.
constexpr double kRadiansPerStep = 1.5 * kPi / 180.0;
// Image pixels per side of a grid cell. Column 3 covers pixels 48 to 63 and has its centre at 3 *
// 16 + 8 = 56.
constexpr int kBlock = 16;
// Distance between caption baselines. With the padding it gives a panel height of 3 * 20 + 2 * 8 =
// 76 pixels, computed in both DrawCaption and WriteInspectPicture, which must agree.
constexpr double kCaptionLine = 20;
constexpr double kCaptionPad = 8;

// Channels run from 0 to 1 as cairo expects; ImageSurface multiplies them by 255 for its bytes.
struct Colour {
  double r, g, b;
};
constexpr Colour kBackgroundTint{0.25, 0.45, 0.85};
constexpr Colour kOrientation{1.0, 0.72, 0.1};
constexpr Colour kEnding{0.95, 0.15, 0.15};
constexpr Colour kBifurcation{0.1, 0.75, 0.25};
constexpr Colour kCore{0.9, 0.1, 0.9};
constexpr Colour kDelta{0.0, 0.8, 0.9};

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

void SetColour(cairo_t* cr, Colour c, double alpha = 1.0) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
}

// The grey image, background pixels tinted, one picture pixel per image pixel.
std::unique_ptr<cairo_surface_t, SurfaceFree> ImageSurface(const Extraction& e) {
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, e.width, e.height));
  // Cairo reports a failed creation through the status of a surface object, not through a null
  // pointer.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  // Cairo requires a flush before its pixels are touched directly and a mark-dirty call
  // afterwards, or it may work from stale contents.
  cairo_surface_flush(surface.get());
  unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < e.height; ++y) {
    // Rows are found by stride, a byte count that cairo chooses, whereas the image and mask arrays
    // are packed at e.width per row.
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < e.width; ++x) {
      const size_t i = static_cast<size_t>(y) * e.width + x;
      // Ridges are drawn lighter than black, so that every mark stays visible.
      double v = 70 + 0.72 * e.normalizedImage[i];
      double r = v, g = v, b = v;
      if (e.foregroundMask[i] & 128) {  // background
        // A blend of 55% grey and 45% tint. For samples 0 to 255, v lies between 70 and 253.6, so
        // every channel stays below 256 and the casts need no clamping.
        r = 0.55 * v + 0.45 * 255 * kBackgroundTint.r;
        g = 0.55 * v + 0.45 * 255 * kBackgroundTint.g;
        b = 0.55 * v + 0.45 * 255 * kBackgroundTint.b;
      }
      // RGB24 holds each pixel in a native-endian 32-bit word: red in bits 16 to 23, then green,
      // then blue, with the top byte unused.
      row[x] = (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) |
               static_cast<uint32_t>(b);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

void DrawOrientationField(cairo_t* cr, const vamor::DirectionGrid& grid, double scale) {
  SetColour(cr, kOrientation, 0.95);
  cairo_set_line_width(cr, std::max(1.5, 1.0 * scale));
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Each line spans 0.8 of a block, which leaves a gap between neighbours: at scale 2 it is 25.6
  // pixels long in a block of 32.
  const double half = 0.4 * kBlock * scale;
  for (int r = 0; r < grid.rows; ++r) {
    for (int c = 0; c < grid.cols; ++c) {
      const int v = grid.cells[r][c];
      // An orientation has no sense of direction, so 120 steps of 1.5 degrees, a half turn, cover
      // them all with 0 to 119. A value of 30 is 45 degrees and slopes down to the right.
      if (v >= 120) continue;  // no orientation, or a rejected block
      const double x = (c * kBlock + kBlock / 2) * scale, y = (r * kBlock + kBlock / 2) * scale;
      const double dx = half * std::cos(v * kRadiansPerStep),
                   dy = half * std::sin(v * kRadiansPerStep);
      cairo_move_to(cr, x - dx, y - dy);
      cairo_line_to(cr, x + dx, y + dy);
    }
  }
  // All lines form one path and are stroked together.
  cairo_stroke(cr);
}

// A direction tick from (x, y) for a direction in steps of 1.5 degrees (full turn 240).
void Tick(cairo_t* cr, double x, double y, int direction, double from, double length) {
  const double a = direction * kRadiansPerStep;
  // Starting at `from` rather than at the centre keeps the inside of the symbol clear.
  cairo_move_to(cr, x + from * std::cos(a), y + from * std::sin(a));
  cairo_line_to(cr, x + length * std::cos(a), y + length * std::sin(a));
}

void EndingSymbol(cairo_t* cr, double x, double y, double size) {
  // Without a new sub-path, cairo_arc would draw a line from the current point to the start of the
  // circle.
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
  // An equilateral triangle with its corners `size` from the centre (0.87 is about sin 60
  // degrees), apex up because y grows downwards.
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
  // The shape must only add to the path, not stroke it. The path has to be empty on entry; the
  // last stroke clears it again for the next symbol.
  shape();
  cairo_set_source_rgba(cr, 0, 0, 0, 0.8);
  // Two pixels more in width leave one dark pixel on either side of the coloured line.
  cairo_set_line_width(cr, width + 2);
  cairo_stroke_preserve(cr);
  SetColour(cr, colour);
  cairo_set_line_width(cr, width);
  cairo_stroke(cr);
}

struct SymbolSizes {
  double minutia, singular, tick, singularTick, line;
};

// Sizes in picture pixels, with floors that keep symbols legible at small scales. Scale 1 gives a
// minutia radius of 3.5 and a tick of 10; scale 3 gives 9 and 27.
SymbolSizes SizesFor(double scale) {
  const double u = std::max(1.0, scale);
  return {std::max(3.5, 3.0 * u), std::max(6.0, 6.0 * u), std::max(10.0, 9.0 * u),
          std::max(18.0, 16.0 * u), std::max(1.5, 0.5 * u + 1)};
}

void DrawMinutiae(cairo_t* cr, const vamor::FeatureSet& fs, double scale) {
  const SymbolSizes s = SizesFor(scale);
  // Replaces the round caps that DrawOrientationField left in the context.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  for (int i = 0; i < fs.minutiaCount; ++i) {
    // The half pixel moves the mark to the middle of its enlarged pixel: x = 10 at scale 4 gives
    // 42, within 40 to 44.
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
    // The sign picks the colour and the exact value picks the shape, so a type of 3 is a diamond
    // in the core colour.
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

// `text` shortened from the front until it fits `width` in the current font.
std::string Fitted(cairo_t* cr, std::string text, double width) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  if (extents.x_advance <= width) return text;
  // Each pass drops one character and measures again with the dots included. It stops at one byte
  // or less, so with a very small width the result can still be too wide.
  while (text.size() > 1) {
    text.erase(0, 1);
    // Never cut a UTF-8 sequence: drop continuation bytes with their lead.
    while (!text.empty() && (static_cast<unsigned char>(text[0]) & 0xc0) == 0x80) text.erase(0, 1);
    cairo_text_extents(cr, ("..." + text).c_str(), &extents);
    if (extents.x_advance <= width) break;
  }
  return "..." + text;
}

// Draws a legend entry (symbol, then label) and returns the x after it.
template <typename Shape>
double LegendEntry(cairo_t* cr, double x, double y, Colour colour, const char* label, Shape shape) {
  Outlined(cr, colour, 1.5, [&] { shape(x + 6, y - 5); });
  cairo_set_source_rgb(cr, 1, 1, 1);
  Text(cr, x + 16, y, label);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, label, &extents);
  // 16 for the symbol, then the label, then a gap of 14: a label 60 wide at x = 8 puts the next
  // entry at 98.
  return x + 16 + extents.x_advance + 14;
}

void DrawCaption(cairo_t* cr, const Extraction& e, const PictureLabels& labels, double top,
                 double width) {
  const vamor::FeatureSet& fs = *e.features;
  cairo_set_source_rgb(cr, 0.12, 0.12, 0.14);
  cairo_rectangle(cr, 0, top, width, 3 * kCaptionLine + 2 * kCaptionPad);
  cairo_fill(cr);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 14);
  int endings = 0, cores = 0, deltas = 0;
  for (int i = 0; i < fs.minutiaCount; ++i) endings += fs.minutiaType[i] == 0;
  for (int i = 0; i < fs.singularCount; ++i) {
    cores += fs.singularType[i] > 0;
    deltas += fs.singularType[i] < 0;
  }
  char line[256];
  std::snprintf(line, sizeof line, "quality %d   foreground %d%%   disorder %d", fs.quality,
                e.dumps.foregroundPercent, e.dumps.disorderScore);
  // Baselines fall at top + 23, + 43 and + 63, inside the 76 pixel panel.
  double y = top + kCaptionPad + 15;
  cairo_set_source_rgb(cr, 1, 1, 1);
  Text(cr, kCaptionPad, y, line);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 12);
  std::snprintf(line, sizeof line, "%s   %dx%d at 500 dpi (from %d dpi, %s)", labels.title.c_str(),
                e.width, e.height, e.resolution.dpi, e.resolution.source);
  y += kCaptionLine;
  Text(cr, kCaptionPad, y, Fitted(cr, line, width - 2 * kCaptionPad));
  y += kCaptionLine;
  // The legend keeps fixed sizes whatever the picture scale, and has no ticks, hence the zeros.
  const SymbolSizes s{5, 6, 0, 0, 1.5};
  double x = kCaptionPad;
  std::string label = std::to_string(endings) + " endings";
  x = LegendEntry(cr, x, y, kEnding, label.c_str(),
                  [&](double cx, double cy) { EndingSymbol(cr, cx, cy, s.minutia); });
  label = std::to_string(fs.minutiaCount - endings) + " bifurcations";
  x = LegendEntry(cr, x, y, kBifurcation, label.c_str(),
                  [&](double cx, double cy) { BifurcationSymbol(cr, cx, cy, s.minutia * 0.85); });
  label = std::to_string(cores) + (cores == 1 ? " core" : " cores");
  x = LegendEntry(cr, x, y, kCore, label.c_str(),
                  [&](double cx, double cy) { CoreSymbol(cr, cx, cy, s.singular); });
  label = std::to_string(deltas) + (deltas == 1 ? " delta" : " deltas");
  x = LegendEntry(cr, x, y, kDelta, label.c_str(),
                  [&](double cx, double cy) { DeltaSymbol(cr, cx, cy, s.singular); });
  // The swatch shows the tint at full strength; in the image it is mixed with grey.
  cairo_set_source_rgba(cr, kBackgroundTint.r, kBackgroundTint.g, kBackgroundTint.b, 1);
  cairo_rectangle(cr, x, y - 10, 10, 10);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  Text(cr, x + 16, y, "background");
}

}  // namespace

int DefaultPictureScale(int width, int height) {
  // At least 1, so that an empty size does not divide by zero.
  const int longer = std::max(1, std::max(width, height));
  // Rounds up: 250 gives 849 / 250 = 3, a side of 750 pixels. 50 would give 12 and is held to 8.
  return std::min(8, std::max(1, (600 + longer - 1) / longer));
}

// Needs e.features to be set and a positive scale. *error is written only when the result is
// false.
bool WriteInspectPicture(const Extraction& e, const PictureLabels& labels, int scale,
                         const std::string& path, std::string* error) {
  auto image = ImageSurface(e);
  const int width = e.width * scale;
  const int imageHeight = e.height * scale;
  const int height = imageHeight + static_cast<int>(3 * kCaptionLine + 2 * kCaptionPad);
  std::unique_ptr<cairo_surface_t, SurfaceFree> picture(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  // Tested before the general check, so that an oversized picture gets its own message instead of
  // "out of memory".
  if (cairo_surface_status(picture.get()) == CAIRO_STATUS_INVALID_SIZE) {
    // Cairo's image surfaces are at most 32767 pixels a side.
    *error = "picture of " + std::to_string(width) + "x" + std::to_string(height) +
             " pixels is over the drawing library's limit of 32767 pixels a side; use a "
             "smaller --scale";
    return false;
  }
  if (!image || cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS) {
    *error = "out of memory";
    return false;
  }
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(picture.get()));
  // The scaling applies to the image alone. The marks multiply by `scale` themselves, which leaves
  // their line widths in picture pixels.
  cairo_save(cr.get());
  cairo_scale(cr.get(), scale, scale);
  cairo_set_source_surface(cr.get(), image.get(), 0, 0);
  // Nearest pixel: every image pixel stays a sharp square.
  cairo_pattern_set_filter(cairo_get_source(cr.get()), CAIRO_FILTER_NEAREST);
  cairo_paint(cr.get());
  cairo_restore(cr.get());

  DrawOrientationField(cr.get(), e.features->grid, scale);
  DrawSingularPoints(cr.get(), *e.features, scale);
  DrawMinutiae(cr.get(), *e.features, scale);
  DrawCaption(cr.get(), e, labels, imageHeight, width);

  // A cairo context keeps its first error and ignores later drawing, so one check here covers
  // every call above.
  cairo_status_t status = cairo_status(cr.get());
  if (status == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(picture.get());
    status = cairo_surface_write_to_png(picture.get(), path.c_str());
  }
  // The context goes first because it holds references to the surfaces. Cairo's static data may be
  // reset only once no cairo object is in use anywhere in the process.
  cr.reset();
  picture.reset();
  image.reset();
  // Cairo and fontconfig keep font caches for the life of the process;
  // dropping them leaves nothing behind for a leak checker.
  cairo_debug_reset_static_data();
  // Comes after the cairo reset, since cairo's font caches hold fontconfig objects.
  FcFini();
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cannot write picture: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

}  // namespace vamor_tool
