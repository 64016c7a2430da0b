/*
 * Lays out image thumbnails with four lines of text each on one cairo surface and sends it out as
 * PNG. WriteContactSheet sorts the entries, works out the grid, and calls DrawCell once per entry
 * with the cell's top left corner. Cells share the sheet surface but not a drawing context, so an
 * error in one cell's text does not stop the others.
 */
#include "pictures/contact_sheet.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "pictures/drawing_support.h"

namespace vamor_tool {
namespace {

constexpr int kCellPad = 8;
constexpr int kTextLine = 15;
constexpr int kCellWidth = kSheetThumbnail + 2 * kCellPad;
// 160 + 16 + 60 = 236 pixels. The text baselines fall at 183, 198, 213 and 228 below the cell's
// top, so a fifth line needs a larger factor here.
constexpr int kCellHeight = kSheetThumbnail + 2 * kCellPad + 4 * kTextLine;

void DrawCell(cairo_t* cr, const SheetEntry& entry, double x0, double y0) {
  const Thumbnail& t = entry.thumbnail;
  if (!t.rgb.empty()) {
    std::unique_ptr<cairo_surface_t, SurfaceFree> image(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, t.width, t.height));
    if (cairo_surface_status(image.get()) == CAIRO_STATUS_SUCCESS) {
      // Cairo requires a flush before its pixels are accessed directly, and mark_dirty afterwards
      // so that it notices the change.
      cairo_surface_flush(image.get());
      unsigned char* data = cairo_image_surface_get_data(image.get());
      const int stride = cairo_image_surface_get_stride(image.get());
      for (int y = 0; y < t.height; ++y) {
        // Copied row by row because cairo chooses the stride, which need not equal four bytes
        // times the width.
        std::memcpy(data + static_cast<size_t>(y) * stride,
                    &t.rgb[static_cast<size_t>(y) * t.width], static_cast<size_t>(t.width) * 4);
      }
      cairo_surface_mark_dirty(image.get());
      // Centred in its square.
      const double x = x0 + kCellPad + (kSheetThumbnail - t.width) / 2;
      const double y = y0 + kCellPad + (kSheetThumbnail - t.height) / 2;
      // The context takes its own reference to the surface, so it stays valid as the source after
      // the unique_ptr lets go at the end of this block.
      cairo_set_source_surface(cr, image.get(), x, y);
      cairo_paint(cr);
    }
  }
  const double textWidth = kSheetThumbnail;
  double y = y0 + kCellPad + kSheetThumbnail + kTextLine;
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 12);
  // Also replaces the thumbnail as the source; otherwise the letters would be filled from the
  // image.
  cairo_set_source_rgb(cr, 1, 1, 1);
  const std::string score =
      entry.quality < 0 ? std::string("failed") : std::to_string(entry.quality) + " of 120";
  cairo_move_to(cr, x0 + kCellPad, y);
  cairo_show_text(cr, score.c_str());
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 10);
  y += kTextLine;
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, x0 + kCellPad, y);
  cairo_show_text(cr, FitFromEnd(cr, entry.summary, textWidth).c_str());
  y += kTextLine;
  cairo_set_source_rgb(cr, 0.8, 0.8, 0.8);
  cairo_move_to(cr, x0 + kCellPad, y);
  cairo_show_text(cr, FitFromStart(cr, entry.name, textWidth).c_str());
  y += kTextLine;
  if (entry.feedback.empty()) {
    cairo_set_source_rgb(cr, 0.6, 0.9, 0.6);
  } else {
    cairo_set_source_rgb(cr, 1.0, 0.8, 0.4);
  }
  cairo_move_to(cr, x0 + kCellPad, y);
  cairo_show_text(
      cr, FitFromEnd(cr, entry.feedback.empty() ? "ok" : entry.feedback, textWidth).c_str());
}

}  // namespace

bool WriteContactSheet(std::vector<SheetEntry> entries, int columns, OutputSink* sink,
                       std::string* error) {
  // Failed entries carry -1 and so come before a score of 0. Entries equal in both quality and
  // name keep the order they were given in.
  std::stable_sort(entries.begin(), entries.end(), [](const SheetEntry& a, const SheetEntry& b) {
    return a.quality != b.quality ? a.quality < b.quality : a.name < b.name;
  });
  const int count = static_cast<int>(entries.size());
  // Never more columns than entries and never fewer than one, so the division below is valid. No
  // entries at all still give a sheet of one empty cell.
  columns = std::max(1, std::min(columns, std::max(1, count)));
  // Rounds up: 10 entries in 4 columns give 13 / 4 = 3 rows.
  const int rows = std::max(1, (count + columns - 1) / columns);
  const int width = columns * kCellWidth;
  const long height = static_cast<long>(rows) * kCellHeight;
  // At 236 pixels a row, 138 rows (32568) fit and 139 (32804) do not.
  if (height > 32767) {
    *error = "a sheet of " + std::to_string(count) + " images would be " + std::to_string(height) +
             " pixels high, over the drawing library's limit of 32767; give fewer images or more "
             "--sheet-columns";
    return false;
  }
  std::unique_ptr<cairo_surface_t, SurfaceFree> sheet(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, static_cast<int>(height)));
  if (cairo_surface_status(sheet.get()) != CAIRO_STATUS_SUCCESS) {
    *error = "out of memory";
    return false;
  }
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(sheet.get()));
  cairo_set_source_rgb(cr.get(), 0.12, 0.12, 0.14);
  cairo_paint(cr.get());
  for (int i = 0; i < count; ++i) {
    // Each cell on a context of its own: text the drawing library refuses
    // spoils that context only, and the cell is drawn again without it.
    SheetEntry& entry = entries[static_cast<size_t>(i)];
    // With 4 columns, entry 5 goes to column 1 of row 1, at x = 176 and y = 236.
    const double x = (i % columns) * kCellWidth, y = (i / columns) * kCellHeight;
    std::unique_ptr<cairo_t, CairoFree> cell(cairo_create(sheet.get()));
    DrawCell(cell.get(), entry, x, y);
    // A cairo context keeps its first error and ignores later drawing, so one test after the cell
    // covers all its calls.
    if (cairo_status(cell.get()) != CAIRO_STATUS_SUCCESS) {
      cell.reset(cairo_create(sheet.get()));
      // The failed attempt may already have drawn the thumbnail and some text, so the cell is
      // cleared before it is drawn again.
      cairo_rectangle(cell.get(), x, y, kCellWidth, kCellHeight);
      cairo_set_source_rgb(cell.get(), 0.12, 0.12, 0.14);
      cairo_fill(cell.get());
      entry.name = "(name not shown)";
      entry.feedback = "(text not shown)";
      DrawCell(cell.get(), entry, x, y);
    }
  }
  // Covers the background context only; the cells' errors stay in their own contexts.
  const cairo_status_t status = cairo_status(cr.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cannot draw the sheet: ") + cairo_status_to_string(status);
    return false;
  }
  return WritePng(sheet.get(), sink, "the sheet", error);
}

}  // namespace vamor_tool
