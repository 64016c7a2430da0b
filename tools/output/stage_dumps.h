// Every intermediate raster of one extraction written to a folder as PGM,
// with an index.json that names each file and what its values mean.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/extraction_run.h"
#include "output/output_files.h"

namespace vamor_tool {

struct StageRaster {
  const char* name;             // "conditioned", "disorder", ...
  const char* meaning;          // what a pixel value stands for
  std::vector<uint8_t> pixels;  // width * height, at 500 dpi
};

// What an extraction asks for when its rasters are dumped (`dump`) or not:
// the feedback either way, every raster only for a dump.
ExtractionRequest StageDumpsRequest(bool dump);

// The extraction's rasters in the order the driver makes them. The
// extraction must have been run with StageDumpsRequest(true).
std::vector<StageRaster> StageRasters(const Extraction& e);

// {"file":...,"width":...,"rasters":[{"name":...,"file":"NAME.pgm",...}]}
std::string StageIndexJson(const std::string& source, const Extraction& e,
                           const std::vector<StageRaster>& rasters);

// Claims NAME.pgm for each raster and index.json in the folder `dir` of
// `outputs`, creating the folder when it does not exist (its parent must).
// False with a one-line cause in *error.
bool ClaimStageDumps(RunOutputs* outputs, const std::string& dir, std::vector<OutputFile>* files,
                     std::string* error);
// Writes the files ClaimStageDumps claimed. False with a one-line cause in
// *error.
bool WriteStageDumps(RunOutputs* outputs, const std::vector<OutputFile>& files,
                     const std::string& source, const Extraction& e, std::string* error);

}  // namespace vamor_tool
