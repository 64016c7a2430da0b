// `inspect` as the tool binary has it: the command and its picture (which
// need cairo and fontconfig) live in a module loaded when the command runs.
#include <cstdio>

#include "commands/commands.h"
#include "image_reader.h"
#include "modules/tool_modules.h"

namespace vamor_tool {

int CommandInspect(int argc, char** argv) {
  std::string cause;
  auto inspect = reinterpret_cast<InspectFunction>(LoadToolModule("inspect.so", &cause));
  if (inspect == nullptr) {
    std::fprintf(stderr, "vamor inspect: %s\n", OneLineCause(cause).c_str());
    return 1;
  }
  return inspect(argc, argv);
}

}  // namespace vamor_tool
