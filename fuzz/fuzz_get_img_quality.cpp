// GetImgQuality on fuzzer-chosen sizes and pixels.
//
// Input: width word, height word (see DecodeSide), then pixels. A size the
// library accepts gets a buffer of exactly width * height bytes; a size it
// must reject gets only the bytes that are left, so a read of even one pixel
// before the size check shows up as a heap overflow.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api/extract_template.h"
#include "fuzz_input.h"
#include "vamor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vamor_fuzz;
  FuzzInput in(data, size);
  const int width = DecodeSide(in.Word());
  const int height = DecodeSide(in.Word());
  const int64_t area = static_cast<int64_t>(width) * height;
  const bool accepted = width >= vamor::kMinImageSide && height >= vamor::kMinImageSide &&
                        area <= vamor::kMaxImagePixels;
  int quality;
  if (accepted) {
    if (area > kMaxFuzzPixels) return 0;
    std::vector<uint8_t> pixels = FillPixels(in, static_cast<size_t>(area));
    quality = GetImgQuality(width, height, pixels.data());
    if (quality < 0 || quality > 120) std::abort();
  } else {
    std::vector<uint8_t> rest(in.Rest(), in.Rest() + in.Remaining());
    quality = GetImgQuality(width, height, rest.empty() ? nullptr : rest.data());
    if (quality != 0) std::abort();
  }
  return 0;
}
