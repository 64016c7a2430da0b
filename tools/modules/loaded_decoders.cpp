// The decoders that need an image library, as the tool binary has them: each
// loads its module on first use and passes the call on.
#include "image_reader.h"
#include "modules/tool_modules.h"

namespace vamor_tool {
namespace {

bool DecodeWithModule(const char* fileName, const char* format, const uint8_t* data, size_t size,
                      GreyImage* image, std::string* error, const DecodeLimits& limits) {
  std::string cause;
  auto decode = reinterpret_cast<DecodeFunction>(LoadToolModule(fileName, &cause));
  if (decode == nullptr) {
    *error = std::string("cannot read ") + format + " images: " + OneLineCause(cause);
    return false;
  }
  return decode(data, size, image, error, limits);
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits) {
  return DecodeWithModule("png-reader.so", "PNG", data, size, image, error, limits);
}
bool DecodeTiff(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
                const DecodeLimits& limits) {
  return DecodeWithModule("tiff-reader.so", "TIFF", data, size, image, error, limits);
}
bool DecodeJpeg(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
                const DecodeLimits& limits) {
  return DecodeWithModule("jpeg-reader.so", "JPEG", data, size, image, error, limits);
}
bool DecodeJp2(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits) {
  return DecodeWithModule("jpeg2000-reader.so", "JPEG 2000", data, size, image, error, limits);
}

}  // namespace vamor_tool
