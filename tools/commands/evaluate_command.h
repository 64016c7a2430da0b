// vamor evaluate: does the score predict the errors of the user's own
// matcher? The command reads a matcher's comparison scores and the images'
// qualities (from a table, or scored as `vamor quality` scores them), and
// reports error versus reject through the evaluation engine (evaluate/).
#pragma once

#include <string>

#include "evaluation.h"

namespace vamor_tool {

class OutputSink;

// Draws the plot of an evaluation as PNG into `sink`; false with a
// one-line cause.
using EvaluationPlotter = bool (*)(const vamor_evaluate::Evaluation& evaluation, OutputSink* sink,
                                   std::string* error);

// The command, with the plotter that --plot uses (null where the binary
// has no drawing: it then hands the command to the picture module).
int RunEvaluation(int argc, char** argv, EvaluationPlotter plotter);

// True when the arguments ask for a plot.
bool EvaluationWantsPlot(int argc, char** argv);

}  // namespace vamor_tool
