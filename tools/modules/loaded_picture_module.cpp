// The drawing commands as the tool binary has them: `inspect` with its
// picture and `evaluate --plot` (which need cairo and fontconfig) run in a
// module loaded when the command runs.
#include <cstdio>

#include "commands/commands.h"
#include "commands/evaluate_command.h"
#include "image_reader.h"
#include "modules/tool_modules.h"

namespace vamor_tool {

namespace {

// Runs a drawing command in the picture module (which tells the commands
// apart by argv[0]).
int RunInPictureModule(const char* command, int argc, char** argv) {
  std::string cause;
  auto run = reinterpret_cast<InspectFunction>(LoadToolModule("inspect.so", &cause));
  if (run == nullptr) {
    std::fprintf(stderr, "vamor %s: %s\n", command, OneLineCause(cause).c_str());
    return 1;
  }
  return run(argc, argv);
}

}  // namespace

int CommandInspect(int argc, char** argv) {
  return RunInPictureModule("inspect", argc, argv);
}

// `evaluate` runs in the binary; only a plot needs the module, which holds
// the command again with its drawing.
int CommandEvaluate(int argc, char** argv) {
  if (!EvaluationWantsPlot(argc, argv)) return RunEvaluation(argc, argv, nullptr);
  return RunInPictureModule("evaluate", argc, argv);
}

}  // namespace vamor_tool
