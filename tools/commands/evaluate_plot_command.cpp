// `vamor evaluate` where cairo is at hand (the picture module, and builds
// without modules): the command with its plot.
#include "commands/commands.h"
#include "commands/evaluate_command.h"
#include "pictures/evaluation_plot.h"

namespace vamor_tool {

int CommandEvaluate(int argc, char** argv) {
  return RunEvaluation(argc, argv, &DrawEvaluationPlot);
}

}  // namespace vamor_tool
