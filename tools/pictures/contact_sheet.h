// A contact sheet: thumbnails of many images in a grid, sorted by quality,
// with the score and the capture feedback under each.
#pragma once

#include <string>
#include <vector>

#include "pictures/score_picture.h"

namespace vamor_tool {

struct SheetEntry {
  std::string name;      // shown under the thumbnail, shortened to fit
  int quality = 0;       // sort key; -1 for an image that could not be scored
  std::string summary;   // the ridges' clarity and the print's share, in words
  std::string feedback;  // short feedback words, or the error
  Thumbnail thumbnail;   // empty for an image that could not be scored
};

constexpr int kSheetThumbnail = 160;  // thumbnail square side, pixels

// Draws the entries sorted from the lowest quality to the highest (failed
// images first, ties by name), `columns` to a row, and writes PNG into `sink`.
bool WriteContactSheet(std::vector<SheetEntry> entries, int columns, OutputSink* sink,
                       std::string* error);

}  // namespace vamor_tool
