// The capture feedback as the tool prints it: short words for tables and
// CSV, sentences for people, and a JSON list.
#pragma once

#include <string>
#include <vector>

#include "api/image_analysis.h"

namespace vamor_tool {

// The short words joined by `separator` ("edge;disorder"); "" when none.
std::string FeedbackWords(const vamor::CaptureFeedback& feedback, const char* separator);

// One operator sentence per code, in order.
std::vector<std::string> FeedbackSentences(const vamor::CaptureFeedback& feedback);

// [{"code":"edge","message":"..."},...] with the cut sides, the region, the
// limiting factor (failed, low) or the suggested dpi where the code has one.
std::string FeedbackJson(const vamor::CaptureFeedback& feedback);

}  // namespace vamor_tool
