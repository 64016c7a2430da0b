// Scoring a list of image files as `vamor quality` scores them, for the
// commands that need the qualities of many files (evaluate).
#pragma once

#include <string>
#include <vector>

#include "batch/batch_report.h"
#include "commands/extraction_run.h"

namespace vamor_tool {

// Scores each file at its resolution under the settings' rule, on up to
// `jobs` threads; one row per path, in the order given, a file that cannot
// be scored carrying its error.
std::vector<ScoreRow> ScoreQualities(const std::vector<std::string>& paths,
                                     const ExtractionSettings& settings, int jobs);

}  // namespace vamor_tool
