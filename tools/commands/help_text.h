// Paragraphs of the help texts that are made from tables rather than
// written out, filled to the width of the rest of the help.
#pragma once

#include <cstddef>
#include <string>

namespace vamor_tool {

// `text` broken at spaces into lines of at most `width` characters (a word
// longer than that stands on a line of its own), each ending in a newline.
std::string FillParagraph(const std::string& text, size_t width = 79);

// What every command that reads images says about them: the formats of the
// readers' table, colour and depth, and where the resolution comes from.
std::string ImageFormatsParagraph();

// The extensions a directory walk picks up, as the help of commands that
// take folders names them.
std::string FolderExtensionsText();

}  // namespace vamor_tool
