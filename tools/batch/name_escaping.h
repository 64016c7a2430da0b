// File names and causes made safe for each kind of output line. A file name
// is any string of bytes but NUL: it may hold line breaks, tabs and bytes
// that are not UTF-8, which would split a line or make JSON invalid.
#pragma once

#include <string>

namespace vamor_tool {

// `s` as a JSON string literal, quotes included. Valid UTF-8 passes as it
// is; each byte that is not part of a valid UTF-8 sequence becomes the lone
// surrogate \udc80..\udcff (byte 0x80..0xff), the mapping that Python's
// os.fsencode undoes, so the exact bytes of a name can be recovered.
std::string JsonString(const std::string& s);

// `s` as text to draw (a picture's caption, a sheet's cell): JsonString's
// escapes without the quotes (and a quote left as it is), so a name that is not UTF-8 is shown as
// its JSON line names it; noncharacters (U+FDD0..U+FDEF, U+xFFFE, U+xFFFF), which drawing libraries
// refuse, become their \u escapes too.
std::string DisplayName(const std::string& s);

// `s` for a tab-separated line or a message: a backslash becomes "\\", a
// tab, line feed or carriage return "\t", "\n", "\r", any other control
// byte "\xHH". Other bytes are kept.
std::string EscapedName(const std::string& s);

}  // namespace vamor_tool
