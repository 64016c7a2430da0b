/*
 * Builds help paragraphs from the image format lists, so that a format added there appears in the
 * help. FillParagraph does the line breaking for ImageFormatsParagraph.
 */
#include "commands/help_text.h"

#include "image_formats.h"

namespace vamor_tool {

std::string FillParagraph(const std::string& text, size_t width) {
  std::string out, line;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    at = end + 1;
    if (word.empty()) continue;
    // The 1 is the joining space: at width 10, "abcd" takes a five-letter word (4 + 1 + 5 = 10)
    // but not a six-letter one. Testing for an empty line first avoids a blank line before an
    // overlong word.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += line + "\n";
  return out;
}

std::string ImageFormatsParagraph() {
  return FillParagraph("Images: " + ImageFormatNames("and") +
                       ", recognised by their content; colour and 16-bit images are read as "
                       "8-bit grey. The resolution comes from the file where it states one, "
                       "else 500 dpi; --dpi N sets it.");
}

std::string FolderExtensionsText() {
  return "(" + ImageExtensionList() + ", any case)";
}

}  // namespace vamor_tool
