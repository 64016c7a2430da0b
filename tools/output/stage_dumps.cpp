/*
 * Turns one extraction's intermediate images into PGM files and a JSON index that describes them.
 * The stage table fixes names, meanings and order; StageRasters pairs it with the extraction's
 * pixel arrays, and claiming and writing both follow that order. ClaimStageDumps has to succeed
 * before WriteStageDumps, which finds the claimed files by position alone. The first failure ends
 * either step, with the cause left in *error.
 */
#include "output/stage_dumps.h"

#include "batch/name_escaping.h"

namespace vamor_tool {

namespace {

// The name serves as file stem and as JSON name; the meaning is copied into the index under
// "values".
struct StageKind {
  const char* name;
  const char* meaning;
};

// The rasters of a dump, in the order the driver makes them.
constexpr StageKind kStages[] = {
    {"input", "the image at 500 dpi as the extraction starts from it"},
    {"conditioned", "smoothed and contrast-stretched grey image the flow is estimated on"},
    {"orientation",
     "pixel ridge orientation in steps of 1.5 degrees, 0..119 (0 along x, 60 along y), 127 "
     "unknown"},
    {"disorder", "ridge disorder 0..255, 0 clean parallel ridges, 255 flat or structureless"},
    {"foreground", "255 fingerprint foreground, 0 background (after any mask repair)"},
    {"binary", "binarised and cleaned ridges, 0 ridge, 255 valley"},
    {"skeleton", "thinned and repaired ridge skeleton, 0 ridge pixel"},
};
constexpr size_t kStageCount = sizeof kStages / sizeof kStages[0];

}  // namespace

ExtractionRequest StageDumpsRequest(bool dump) {
  ExtractionRequest request;
  request.feedback = true;
  request.resampledImage = request.conditionedImage = request.orientationField = dump;
  request.disorderMap = request.foregroundMask = dump;
  request.binaryImage = request.skeleton = dump;
  return request;
}

std::vector<StageRaster> StageRasters(const Extraction& e) {
  // The mask marks background with bit 128, so a byte of 128 becomes 0 here and a byte of 0
  // becomes 255.
  std::vector<uint8_t> foreground(e.foregroundMask.size());
  for (size_t i = 0; i < foreground.size(); ++i) {
    foreground[i] = (e.foregroundMask[i] & 128) ? 0 : 255;
  }
  // Positions must match kStages: two swapped entries would still compile but put the wrong name
  // on the pixels. A stage added to the table needs its array here too, or its raster comes out
  // empty.
  std::vector<uint8_t> pixels[kStageCount] = {
      e.resampledImage,      e.conditionedImage, e.orientationField, e.disorderMap,
      std::move(foreground), e.binaryImage,      e.skeleton};
  std::vector<StageRaster> rasters;
  for (size_t i = 0; i < kStageCount; ++i) {
    rasters.push_back({kStages[i].name, kStages[i].meaning, std::move(pixels[i])});
  }
  return rasters;
}

std::string StageIndexJson(const std::string& source, const Extraction& e,
                           const std::vector<StageRaster>& rasters) {
  std::string json = "{\"file\":" + JsonString(source);
  json += ",\"width\":" + std::to_string(e.width) + ",\"height\":" + std::to_string(e.height);
  json += ",\"dpi\":" + std::to_string(e.resolution.dpi);
  // The features pointer is followed without a test, so the extraction must carry features.
  json += ",\"quality\":" + std::to_string(e.features->quality);
  json += ",\"disorderScore\":" + std::to_string(e.disorderScore);
  json += ",\"foregroundPercent\":" + std::to_string(e.foregroundPercent);
  json += ",\"rasters\":[";
  for (size_t i = 0; i < rasters.size(); ++i) {
    if (i > 0) json += ",";
    json += "{\"name\":" + JsonString(rasters[i].name) +
            ",\"file\":" + JsonString(std::string(rasters[i].name) + ".pgm") +
            ",\"values\":" + JsonString(rasters[i].meaning) + "}";
  }
  return json + "]}\n";
}

bool ClaimStageDumps(RunOutputs* outputs, const std::string& dir, std::vector<OutputFile>* files,
                     std::string* error) {
  OutputFolder folder;
  if (!outputs->OpenFolder(dir, &folder, error)) return false;
  files->clear();
  // The loop runs one turn past the table: with seven stages, i = 7 claims index.json, which
  // therefore ends up last in *files.
  for (size_t i = 0; i <= kStageCount; ++i) {
    const std::string name = i < kStageCount ? std::string(kStages[i].name) + ".pgm" : "index.json";
    OutputFile file;
    if (!outputs->ClaimInFolder(folder, name, "a file of the --dump folder", &file, error)) {
      *error = file.path + ": " + *error;
      return false;
    }
    files->push_back(std::move(file));
  }
  return true;
}

bool WriteStageDumps(RunOutputs* outputs, const std::vector<OutputFile>& files,
                     const std::string& source, const Extraction& e, std::string* error) {
  const std::vector<StageRaster> rasters = StageRasters(e);
  // One header serves all the rasters, so each must hold width * height bytes. For 300 by 400 it
  // is "P5\n300 400\n255\n", followed by 120000 pixel bytes.
  const std::string header =
      "P5\n" + std::to_string(e.width) + " " + std::to_string(e.height) + "\n255\n";
  for (size_t i = 0; i < rasters.size(); ++i) {
    std::string bytes = header;
    bytes.append(rasters[i].pixels.begin(), rasters[i].pixels.end());
    if (!outputs->WriteText(files[i], bytes, error)) {
      *error = files[i].path + ": " + *error;
      return false;
    }
  }
  // The index sits just after the rasters in the claimed list. Writing it last means that it is
  // not written when a raster fails.
  const OutputFile& index = files[rasters.size()];
  if (!outputs->WriteText(index, StageIndexJson(source, e, rasters), error)) {
    *error = index.path + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace vamor_tool
