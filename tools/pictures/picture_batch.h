// vamor inspect over many images: one picture per image into a folder, in
// parallel, and a contact sheet of them all.
#pragma once

#include <string>
#include <vector>

#include "batch/batch_inputs.h"
#include "commands/extraction_run.h"
#include "pictures/score_picture.h"

namespace vamor_tool {

struct InspectBatchOptions {
  std::string outDir;     // pictures go here (created when absent); "" for none
  std::string sheetPath;  // the contact sheet; "" for none
  int sheetColumns = 6;
  int scale = 0;  // 0: DefaultPictureScale for each image
  int jobs = 1;
  bool progress = false;
  bool progressNow = false;  // draw the bar from the start (stderr is not a terminal)
  PictureLayers layers;
};

// The picture file for each input inside outDir: its base name with .png,
// "-2", "-3", ... added where two inputs share a base name.
std::vector<std::string> PictureNames(const std::vector<BatchInput>& inputs);

// Draws every input; prints one line per image in input order. Returns the
// exit status: 0 all drawn, 1 some failed.
int InspectBatch(const std::vector<BatchInput>& inputs, const ExtractionSettings& settings,
                 const InspectBatchOptions& options);

}  // namespace vamor_tool
