// The decoders that need an image library, as the tool binary has them: each
// loads its module on first use and passes the call on.
#include "image_reader.h"
#include "modules/tool_modules.h"

namespace vamor_tool {
namespace {

// Looks up the module for the format, asks for its decode function and forwards the arguments
// unchanged. The decoders below differ only in the format they pass.
bool DecodeWithModule(ImageFormat format, const uint8_t* data, size_t size, GreyImage* image,
                      std::string* error, const DecodeLimits& limits) {
  // The entry is dereferenced without a check, so the format must have one that names a module.
  const ImageFormatEntry& entry = *ImageFormatOf(format);
  std::string cause;
  // The module hands over an untyped pointer, so nothing checks this cast: the module's entry has
  // to export exactly a DecodeFunction, with the same parameters.
  auto decode = reinterpret_cast<DecodeFunction>(LoadToolModule(entry.module, &cause));
  // A module that did not load fails this one image with a message carrying the cause, and the
  // caller carries on as with a failed decode.
  if (decode == nullptr) {
    *error = std::string("cannot read ") + entry.names[0] + " images: " + OneLineCause(cause);
    return false;
  }
  return decode(data, size, image, error, limits);
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits) {
  return DecodeWithModule(ImageFormat::kPng, data, size, image, error, limits);
}
bool DecodeTiff(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
                const DecodeLimits& limits) {
  return DecodeWithModule(ImageFormat::kTiff, data, size, image, error, limits);
}
bool DecodeJpeg(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
                const DecodeLimits& limits) {
  return DecodeWithModule(ImageFormat::kJpeg, data, size, image, error, limits);
}
bool DecodeJp2(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits) {
  return DecodeWithModule(ImageFormat::kJpeg2000, data, size, image, error, limits);
}

}  // namespace vamor_tool
