// The tool's PGM reader on arbitrary bytes: it either fails with a message
// or hands back an image whose pixel count matches its size.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pgm_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  vamor_tool::GreyImage image;
  std::string error;
  if (vamor_tool::ParsePgm(bytes, &image, &error)) {
    if (image.width <= 0 || image.height <= 0) std::abort();
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) std::abort();
    // A packed bitmap (P4) holds eight pixels in a byte.
    if (image.pixels.size() > 8 * size) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
