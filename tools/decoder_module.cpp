// Entry of a decoder module: VAMOR_MODULE_DECODER names the decoder it offers
// (DecodePng, DecodeTiff, ...), which the module's reader file defines.
#include "image_reader.h"
#include "tool_modules.h"

extern "C" __attribute__((visibility("default"))) const void* vamor_tool_module() {
  vamor_tool::DecodeFunction decode = &vamor_tool::VAMOR_MODULE_DECODER;
  return reinterpret_cast<const void*>(decode);
}
