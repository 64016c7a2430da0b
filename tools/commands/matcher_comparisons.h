// Comparisons made by the tool's own minutia matcher, for `vamor evaluate`
// without a comparison file: every image extracted once (as `vamor quality`
// scores it, so its quality comes with it) and every pair compared.
#pragma once

#include <string>
#include <vector>

#include "commands/extraction_run.h"
#include "comparison_input.h"

namespace vamor_tool {

// Fills `input` with the images, each pair of them compared once (probe the
// first in the order given), and the column "vamor_quality". An image whose
// minutiae the matcher cannot take (none found) scores 0 against every
// other; *unmatched counts them. False with *error naming the first file
// that could not be read or extracted.
bool CompareImages(const std::vector<std::string>& files, const ExtractionSettings& settings,
                   int jobs, vamor_evaluate::EvaluationInput* input, size_t* unmatched,
                   std::string* error);

}  // namespace vamor_tool
