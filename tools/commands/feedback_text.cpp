/*
 * Renders a CaptureFeedback in three forms, each walking the first `count` codes in their given
 * order. FeedbackJson builds on FeedbackSentences and pairs sentence i with code i, so the two
 * must keep the same order and skip no code.
 */
#include "commands/feedback_text.h"

#include <string>

#include "commands/extraction_run.h"

namespace vamor_tool {

std::string FeedbackWords(const vamor::CaptureFeedback& feedback, const char* separator) {
  std::string words;
  for (int i = 0; i < feedback.count; ++i) {
    if (i > 0) words += separator;
    words += vamor::FeedbackWord(feedback.codes[i]);
  }
  return words;
}

std::vector<std::string> FeedbackSentences(const vamor::CaptureFeedback& feedback) {
  std::vector<std::string> sentences;
  // One buffer serves every sentence; push_back stores a std::string of its own before the next
  // round overwrites the text.
  char text[256];
  for (int i = 0; i < feedback.count; ++i) {
    sentences.push_back(
        vamor::FeedbackSentence(feedback.codes[i], feedback.measures, text, sizeof text));
  }
  return sentences;
}

std::string FeedbackJson(const vamor::CaptureFeedback& feedback) {
  const vamor::CaptureMeasures& m = feedback.measures;
  const std::vector<std::string> sentences = FeedbackSentences(feedback);
  std::string json = "[";
  for (int i = 0; i < feedback.count; ++i) {
    const int code = feedback.codes[i];
    if (i > 0) json += ",";
    json += "{\"code\":" + JsonString(vamor::FeedbackWord(code));
    if (code == vamor::kFeedbackCutByEdge) {
      json += ",\"sides\":[";
      // Tests one side bit after another, from 1 up to kSideRight, which therefore has to be the
      // highest side bit. `n` counts the names written, not the bits tested, so the comma comes
      // right when the first sides are unset.
      for (int bit = 1, n = 0; bit <= vamor::kSideRight; bit <<= 1) {
        if ((m.cutSides & bit) != 0)
          json += (n++ > 0 ? "," : "") + JsonString(vamor::SideName(bit));
      }
      json += "]";
    } else if (code == vamor::kFeedbackDisorderedFlow) {
      json += ",\"region\":" + JsonString(vamor::RegionName(m.worstRegion));
    } else if (code == vamor::kFeedbackResolution) {
      json += ",\"suggestedDpi\":" + std::to_string(m.suggestedDpi);
    } else if (code == vamor::kFeedbackNotPassed || code == vamor::kFeedbackLowScore) {
      json += ",\"limit\":" + JsonString(vamor::LimitName(m.limit));
      // The region is added for the clarity limit alone; with other limits the object goes
      // straight on to its message.
      if (m.limit == vamor::kLimitClarity) {
        json += ",\"region\":" + JsonString(vamor::RegionName(m.worstRegion));
      }
    }
    json += ",\"message\":" + JsonString(sentences[static_cast<size_t>(i)]) + "}";
  }
  return json + "]";
}

}  // namespace vamor_tool
