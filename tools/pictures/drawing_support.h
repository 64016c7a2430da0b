// What the picture and the contact sheet share: owners of cairo objects, and
// text shortened to fit a width in the current font without cutting a UTF-8
// sequence.
#pragma once

#include <cairo.h>

#include <string>

#include "output/output_files.h"

namespace vamor_tool {

struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

inline double TextAdvance(cairo_t* cr, const std::string& text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  return extents.x_advance;
}

// Sets the largest font size from `largest` down to `smallest`, in steps of
// half a point, at which `text` is at most `width` wide, and returns it;
// `smallest` when none is (the caller then shortens the text).
inline double FittingFontSize(cairo_t* cr, const std::string& text, double width, double largest,
                              double smallest) {
  for (double size = largest; size > smallest; size -= 0.5) {
    cairo_set_font_size(cr, size);
    if (TextAdvance(cr, text) <= width) return size;
  }
  cairo_set_font_size(cr, smallest);
  return smallest;
}

// Writes `surface` as PNG into `sink`. False with *error naming the cause:
// the system's (a full disk, say) when the write failed, else cairo's.
inline bool WritePng(cairo_surface_t* surface, OutputSink* sink, const char* what,
                     std::string* error) {
  cairo_surface_flush(surface);
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        return static_cast<OutputSink*>(closure)->Write(data, length) ? CAIRO_STATUS_SUCCESS
                                                                      : CAIRO_STATUS_WRITE_ERROR;
      },
      sink);
  if (status == CAIRO_STATUS_SUCCESS) return true;
  *error = sink->ok() ? std::string("cannot write ") + what + ": " + cairo_status_to_string(status)
                      : sink->cause();
  return false;
}

// Shortened from the front behind "...": file names differ at their end.
inline std::string FitFromStart(cairo_t* cr, std::string text, double width) {
  if (TextAdvance(cr, text) <= width) return text;
  while (text.size() > 1) {
    text.erase(0, 1);
    while (!text.empty() && (static_cast<unsigned char>(text[0]) & 0xc0) == 0x80) text.erase(0, 1);
    if (TextAdvance(cr, "..." + text) <= width) break;
  }
  return "..." + text;
}

// Shortened at the end, followed by "...".
inline std::string FitFromEnd(cairo_t* cr, std::string text, double width) {
  if (TextAdvance(cr, text) <= width) return text;
  while (!text.empty()) {
    // Drop one whole character: its continuation bytes, then its lead byte.
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xc0) == 0x80) {
      text.pop_back();
    }
    if (!text.empty()) text.pop_back();
    if (TextAdvance(cr, text + "...") <= width) break;
  }
  return text + "...";
}

}  // namespace vamor_tool
