// Scoring a list of image files as `vamor quality` scores them, for the
// commands that need the qualities of many files (evaluate).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch/batch_report.h"
#include "commands/extraction_run.h"

namespace vamor_tool {

// Gets each file's extraction on the worker's thread, with the file's index
// in the paths (which must differ from each other).
using ExtractionHook = std::function<void(size_t index, const Extraction& extraction)>;

// Scores each file at its resolution under the settings' rule, on up to
// `jobs` threads; one row per path, in the order given, a file that cannot
// be scored carrying its error. With a hook the whole extraction runs
// (minutiae too) and the hook sees it.
std::vector<ScoreRow> ScoreQualities(const std::vector<std::string>& paths,
                                     const ExtractionSettings& settings, int jobs,
                                     const ExtractionHook& hook = nullptr);

}  // namespace vamor_tool
