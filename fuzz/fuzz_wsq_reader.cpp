// The WSQ reader on arbitrary bytes: it either fails with a one-line
// message or hands back an 8-bit image within the size bounds whose pixel
// count matches.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "image_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so a read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  vamor_tool::GreyImage image;
  std::string error;
  static const vamor_tool::ResolutionRule rule;  // the tool's default
  if (vamor_tool::DecodeWsq(bytes.data(), bytes.size(), &image, &error,
                            vamor_tool::DecodeLimits{&rule})) {
    if (!vamor_tool::ImageSizeAccepted(image.width, image.height)) std::abort();
    if (image.pixels.size() != static_cast<size_t>(image.width) * image.height) std::abort();
  } else if (error.empty() || error.find('\n') != std::string::npos) {
    std::abort();
  }
  return 0;
}
