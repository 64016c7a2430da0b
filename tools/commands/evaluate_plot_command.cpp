// `vamor evaluate` where cairo is at hand (the picture module, and builds
// without modules): the command with its plot.
#include "commands/commands.h"
#include "commands/evaluate_command.h"
#include "pictures/evaluation_plot.h"
#include "pictures/score_picture.h"

namespace vamor_tool {

int CommandEvaluate(int argc, char** argv) {
  const int status = RunEvaluation(argc, argv, &DrawEvaluationPlot);
  // The plot's font caches go with the command, as the pictures' do.
  ReleaseDrawingCaches();
  return status;
}

}  // namespace vamor_tool
