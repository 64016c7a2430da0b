// The plot of an evaluation: one panel per group and false match rate, each
// quality column's error-versus-reject curve with those of random and
// ideal rejection.
#pragma once

#include <string>

#include "evaluation.h"

namespace vamor_tool {

class OutputSink;

// Writes the plot as PNG into `sink`; false with a one-line cause.
bool DrawEvaluationPlot(const vamor_evaluate::Evaluation& evaluation, OutputSink* sink,
                        std::string* error);

}  // namespace vamor_tool
