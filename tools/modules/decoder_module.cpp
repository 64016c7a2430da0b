// Entry of a decoder module: VAMOR_MODULE_DECODER names the decoder it offers
// (DecodePng, DecodeTiff, ...), which the module's reader file defines.
//
// The module carries a C++ runtime of its own, so nothing thrown in it may
// reach the caller: the function offered catches everything and reports it
// as a failed decode.
#include <new>

#include "image_reader.h"
#include "modules/tool_modules.h"

namespace {

bool DecodeCatchingAll(const uint8_t* data, size_t size, vamor_tool::GreyImage* image,
                       std::string* error, const vamor_tool::DecodeLimits& limits) noexcept {
  const char* cause = "unreadable image";
  try {
    return vamor_tool::VAMOR_MODULE_DECODER(data, size, image, error, limits);
  } catch (const std::bad_alloc&) {
    cause = "out of memory";
  } catch (...) {
  }
  try {
    *error = cause;
  } catch (...) {
    // No room for the message either: the caller still sees the failure.
  }
  return false;
}

}  // namespace

VAMOR_TOOL_MODULE_ENTRY(static_cast<vamor_tool::DecodeFunction>(&DecodeCatchingAll))
