// The parts of the tool that need one of the image or drawing libraries
// (the PNG, TIFF, JPEG and JPEG 2000 decoders, and `inspect` with its
// picture) are built as modules of their own and loaded the first time they
// are needed, so that a command that never meets such a file starts without
// loading any of those libraries.
//
// A module lies in the tool's module folder, found from the tool's own
// place (kModuleFolder, relative to the folder of the running executable),
// never from the environment or the working folder. Its one exported symbol,
// `vamor_tool_module_info`, says which module it is and returns what it
// offers: a DecodeFunction for a decoder, an InspectFunction for `inspect`.
//
// The binary and every module each hold a private, hidden copy of the C++
// runtime (see tools/CMakeLists.txt), so what crosses between them is kept to
// what two copies can share: a DecodeFunction fills a GreyImage and a
// message, built from the same headers in the same build and allocated from
// the one C heap, reaches the caller's decode budget through
// DecodeLimits::acceptHeader, and lets no exception out; an InspectFunction
// takes argc and argv and catches everything itself. A module takes no
// symbol from the binary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "image_formats.h"  // DecodeFunction

namespace vamor_tool {

using InspectFunction = int (*)(int argc, char** argv);

// A module's entry hands its function over as this generic function pointer;
// the caller casts it back to the type the module's kind offers
// (DecodeFunction, InspectFunction), a round trip between function pointer
// types.
using ModuleFunction = void (*)();

// The layout of what crosses between the binary and a decoder module, as
// the build that made them sees it: a module from a build where these
// differ would fill the caller's records wrongly.
constexpr uint32_t kModuleLayout = static_cast<uint32_t>(
    sizeof(GreyImage) << 16 | sizeof(DecodeLimits) << 8 | sizeof(std::string));

// What a module's entry, `vamor_tool_module_info`, returns: which module it
// is and for which tool, checked before its function is used.
struct ToolModuleInfo {
  uint32_t size;        // sizeof(ToolModuleInfo)
  uint32_t layout;      // kModuleLayout
  const char* version;  // the tool's version
  const char* name;     // its file name without ".so": "png-reader", ..., "inspect"
  ModuleFunction function;
};

// The function of the module `fileName` in the tool's module folder. Null
// when the module (or a library it needs) cannot be loaded, or when the
// file is not that module of this tool's build (another module in its
// place, one cut short, one of another version); *error then names the
// file and the cause.
ModuleFunction LoadToolModule(const char* fileName, std::string* error);

}  // namespace vamor_tool

extern "C" const vamor_tool::ToolModuleInfo* vamor_tool_module_info();

// A module's entry: the info of a module named VAMOR_MODULE_NAME offering
// `function`.
#define VAMOR_TOOL_MODULE_ENTRY(function)                                             \
  extern "C" __attribute__((visibility("default"))) const vamor_tool::ToolModuleInfo* \
  vamor_tool_module_info() {                                                          \
    static const vamor_tool::ToolModuleInfo info = {                                  \
        sizeof(vamor_tool::ToolModuleInfo), vamor_tool::kModuleLayout, VAMOR_VERSION, \
        VAMOR_MODULE_NAME, reinterpret_cast<vamor_tool::ModuleFunction>(function)};   \
    return &info;                                                                     \
  }
