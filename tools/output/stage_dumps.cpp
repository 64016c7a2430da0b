#include "output/stage_dumps.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "output/checked_output.h"

namespace vamor_tool {

std::vector<StageRaster> StageRasters(const Extraction& e) {
  std::vector<uint8_t> foreground(e.foregroundMask.size());
  for (size_t i = 0; i < foreground.size(); ++i) {
    foreground[i] = (e.foregroundMask[i] & 128) ? 0 : 255;
  }
  return {
      {"input", "the image at 500 dpi as the extraction starts from it", e.normalizedImage},
      {"conditioned", "smoothed and contrast-stretched grey image the flow is estimated on",
       e.conditionedImage},
      {"orientation",
       "pixel ridge orientation in steps of 1.5 degrees, 0..119 (0 along x, 60 along y), 127 "
       "unknown",
       e.orientationField},
      {"disorder", "ridge disorder 0..255, 0 clean parallel ridges, 255 flat or structureless",
       e.disorderMap},
      {"foreground", "255 fingerprint foreground, 0 background (after any mask repair)",
       std::move(foreground)},
      {"binary", "binarised and cleaned ridges, 0 ridge, 255 valley", e.binaryImage},
      {"skeleton", "thinned and repaired ridge skeleton, 0 ridge pixel", e.skeleton},
  };
}

std::string StageIndexJson(const std::string& source, const Extraction& e,
                           const std::vector<StageRaster>& rasters) {
  std::string json = "{\"file\":" + JsonString(source);
  json += ",\"width\":" + std::to_string(e.width) + ",\"height\":" + std::to_string(e.height);
  json += ",\"dpi\":" + std::to_string(e.resolution.dpi);
  json += ",\"quality\":" + std::to_string(e.features->quality);
  json += ",\"disorderScore\":" + std::to_string(e.dumps.disorderScore);
  json += ",\"foregroundPercent\":" + std::to_string(e.dumps.foregroundPercent);
  json += ",\"rasters\":[";
  for (size_t i = 0; i < rasters.size(); ++i) {
    if (i > 0) json += ",";
    json += "{\"name\":" + JsonString(rasters[i].name) +
            ",\"file\":" + JsonString(std::string(rasters[i].name) + ".pgm") +
            ",\"values\":" + JsonString(rasters[i].meaning) + "}";
  }
  return json + "]}\n";
}

bool WriteStageDumps(const std::string& dir, const std::string& source, const Extraction& e,
                     std::string* error) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (!S_ISDIR(st.st_mode)) {
      *error = "not a folder";
      return false;
    }
  } else if (mkdir(dir.c_str(), 0777) != 0) {
    *error = std::string("cannot create the folder: ") + std::strerror(errno);
    return false;
  }
  const std::vector<StageRaster> rasters = StageRasters(e);
  const std::string header =
      "P5\n" + std::to_string(e.width) + " " + std::to_string(e.height) + "\n255\n";
  for (const StageRaster& r : rasters) {
    std::string bytes = header;
    bytes.append(r.pixels.begin(), r.pixels.end());
    const std::string path = dir + "/" + r.name + ".pgm";
    if (!ReplaceFileBytes(path, {source}, bytes.data(), bytes.size(), error)) {
      *error = path + ": " + *error;
      return false;
    }
  }
  const std::string index = StageIndexJson(source, e, rasters);
  if (!ReplaceFileBytes(dir + "/index.json", {source}, index.data(), index.size(), error)) {
    *error = dir + "/index.json: " + *error;
    return false;
  }
  return true;
}

}  // namespace vamor_tool
