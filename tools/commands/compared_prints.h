// The prints that compare and identify work on, read from any file the tool
// knows: an image (extracted under the command's settings), a Vamor
// template, an ISO/IEC 19794-2:2005 or ANSI INCITS 378-2004 finger minutia
// record, or an xyt text file in NBIS's frame. Each becomes the matcher's
// prepared print, in pixels of the 500 dpi image.
#pragma once

#include <string>
#include <vector>

#include "api/extract_context.h"
#include "commands/extraction_run.h"
#include "match/minutia_matcher.h"

namespace vamor_tool {

struct ComparedPrint {
  const char* kind = "";  // "image", "template", "iso", "ansi" or "xyt"
  vamor::MatchTemplate match;
};

// Reads and prepares the print in `path`. False with a one-line cause in
// *error (no file name) when the file cannot be read, is of no kind above,
// does not decode, or has no minutia to compare.
bool LoadComparedPrint(const std::string& path, const ExtractionSettings& settings,
                       vamor::ExtractContext* context, ComparedPrint* out, std::string* error);

// The minutiae of xyt text (lines "x y theta" or "x y theta quality"), turned
// from NBIS's frame (y up from the bottom edge, theta counter-clockwise
// degrees of the direction opposite to ours) into the matcher's: rows counted
// down from the largest y of the file, directions in 1.5 degree steps. False
// with *error naming the line when a line is not of that form.
bool ParseXytMinutiae(const std::string& text, std::vector<vamor::MatchMinutia>* minutiae,
                      std::string* error);

// Whether the bytes look like xyt text: only digits, signs, blanks and line
// breaks, with at least one number.
bool LooksLikeXyt(const std::vector<uint8_t>& bytes);

}  // namespace vamor_tool
