// Entry of the `inspect` module: the commands that draw (`inspect` with its
// picture, `evaluate` with its plot, told apart by argv[0]), and a copy of
// the reading and extraction code they use, so that only argc and argv cross
// between the tool and the module (each has a C++ runtime of its own).
// Whatever the command lets slip is caught here, as main() does for the
// other commands.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "commands/commands.h"
#include "modules/tool_modules.h"

namespace {

int InspectCatchingAll(int argc, char** argv) noexcept {
  try {
    if (argc > 0 && std::strcmp(argv[0], "vamor evaluate") == 0) {
      return vamor_tool::CommandEvaluate(argc, argv);
    }
    return vamor_tool::CommandInspect(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("vamor: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vamor: %s\n", e.what());
  } catch (...) {
    std::fputs("vamor inspect: failed\n", stderr);
  }
  return 1;
}

}  // namespace

VAMOR_TOOL_MODULE_ENTRY(static_cast<vamor_tool::InspectFunction>(&InspectCatchingAll))
