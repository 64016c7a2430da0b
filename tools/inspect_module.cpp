// Entry of the `inspect` module: the command with its picture.
#include "commands.h"
#include "tool_modules.h"

extern "C" __attribute__((visibility("default"))) const void* vamor_tool_module() {
  vamor_tool::InspectFunction inspect = &vamor_tool::CommandInspect;
  return reinterpret_cast<const void*>(inspect);
}
