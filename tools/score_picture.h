// A picture of what a quality score rests on: the 500 dpi image with its
// background tinted, the block orientation field, the singular points and
// the minutiae, and a caption with the measures behind the score.
#pragma once

#include <string>

#include "extraction_run.h"

namespace vamor_tool {

struct PictureLabels {
  std::string title;  // shown in the caption, e.g. the file name
};

// Image pixels per picture pixel side that shows an image of this size
// clearly: the longer side reaches at least 600 pixels, at most 8 times.
int DefaultPictureScale(int width, int height);

// Draws the extraction (which must hold the normalised image and the
// foreground mask) at `scale` and writes it as PNG to `path`.
bool WriteInspectPicture(const Extraction& extraction, const PictureLabels& labels, int scale,
                         const std::string& path, std::string* error);

}  // namespace vamor_tool
