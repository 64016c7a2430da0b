// The parts of the tool that need one of the image or drawing libraries
// (the PNG, TIFF, JPEG and JPEG 2000 decoders, and `inspect` with its
// picture) are built as modules of their own and loaded the first time they
// are needed, so that a command that never meets such a file starts without
// loading any of those libraries.
//
// A module lies in the tool's module folder, found from the tool's own
// place (kModuleFolder, relative to the folder of the running executable),
// never from the environment or the working folder. Its one exported symbol,
// `vamor_tool_module`, returns what it offers: a DecodeFunction for a
// decoder, an InspectFunction for `inspect`.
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

// What a module's entry returns. Null when the module (or a library it
// needs) cannot be loaded; *error then names the file and the cause.
ModuleFunction LoadToolModule(const char* fileName, std::string* error);

}  // namespace vamor_tool

extern "C" vamor_tool::ModuleFunction vamor_tool_module();
