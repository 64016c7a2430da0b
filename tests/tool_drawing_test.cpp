// Text set to fit a width in the tool's pictures: a title made smaller
// before it is cut.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pictures/drawing_support.h"
#include "pictures/score_picture.h"

namespace {

using vamor_tool::CairoFree;
using vamor_tool::FittingFontSize;
using vamor_tool::SurfaceFree;
using vamor_tool::TextAdvance;

TEST(ToolDrawing, FittingFontSizeIsTheLargestHalfPointThatFits) {
  {
    std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, 600, 60));
    std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
    cairo_select_font_face(cr.get(), "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    const std::string title = "Error versus reject: FNMR of the genuine comparisons kept";
    cairo_set_font_size(cr.get(), 17);
    // Narrower than the title at 17 points: it must be set smaller.
    const double width = TextAdvance(cr.get(), title) * 0.7;
    const double size = FittingFontSize(cr.get(), title, width, 17, 6);
    EXPECT_LT(size, 17);
    EXPECT_LE(TextAdvance(cr.get(), title), width);  // the size is left set
    cairo_set_font_size(cr.get(), size + 0.5);
    EXPECT_GT(TextAdvance(cr.get(), title), width);
    // A text that fits keeps the largest size; one that fits nowhere gets the smallest.
    EXPECT_EQ(FittingFontSize(cr.get(), "short", width, 17, 6), 17);
    EXPECT_EQ(FittingFontSize(cr.get(), title, 5, 17, 12), 12);
  }
  // The font caches go with the test, as they go with every drawing command.
  vamor_tool::ReleaseDrawingCaches();
}

}  // namespace
