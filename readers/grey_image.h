// An 8-bit grey image as the readers hand it to the extraction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "resolution_rule.h"

namespace vamor_tool {

// Largest image any reader accepts. A fingerprint at 5000 dpi, the highest
// resolution the extraction takes, fits easily; the bound keeps a hostile
// header from making a reader allocate without limit.
constexpr int64_t kMaxImageSide = int64_t{1} << 20;
constexpr int64_t kMaxImagePixels = int64_t{1} << 28;

struct GreyImage {
  int width = 0;
  int height = 0;
  int dpi = 0;               // horizontal resolution the file states; 0 when it says none
  bool dpiUnitless = false;  // the file states a density without a unit (aspect ratio only)
  // "pgm", "ppm", "pbm", "png", "tiff", "jpeg", "bmp", "jpeg2000" or "wsq"
  const char* format = "";
  std::vector<uint8_t> pixels;  // row-major, width * height bytes
  std::string warning;          // one line worth telling the user (e.g. pages left unread)
  // The decode memory this image holds from the process budget (see
  // decode_budget.h); copies share it, the last one gives it back.
  std::shared_ptr<void> reservation;

  FileDensity Density() const { return {dpi, dpiUnitless, format}; }
};

// True when width x height is within the bounds above.
inline bool ImageSizeAccepted(int64_t width, int64_t height) {
  return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
         width * height <= kMaxImagePixels;
}

}  // namespace vamor_tool
