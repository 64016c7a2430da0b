#include "batch/name_escaping.h"

#include <cstdio>

namespace vamor_tool {
namespace {

// Length of the valid UTF-8 sequence starting at s[i], 0 when none does
// (a stray continuation byte, an overlong form, a surrogate, a value past
// U+10FFFF or a sequence cut short).
size_t Utf8Length(const std::string& s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length;
  unsigned char low = 0x80, high = 0xbf;  // range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (i + length > s.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k) {
    if (byte(i + k) < 0x80 || byte(i + k) > 0xbf) return 0;
  }
  return length;
}

void AppendHex(const char* format, unsigned value, std::string* out) {
  char text[16];
  std::snprintf(text, sizeof text, format, value);
  *out += text;
}

// The code point of the valid UTF-8 sequence of `n` bytes at s[i].
unsigned CodePoint(const std::string& s, size_t i, size_t n) {
  static const unsigned kLeadMask[] = {0, 0x7f, 0x1f, 0x0f, 0x07};
  unsigned c = static_cast<unsigned char>(s[i]) & kLeadMask[n];
  for (size_t k = 1; k < n; ++k) c = c << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3f);
  return c;
}

bool IsNoncharacter(unsigned c) {
  return (c >= 0xfdd0 && c <= 0xfdef) || (c & 0xfffe) == 0xfffe;
}

// JSON's escapes of `s` without the quotes; for display noncharacters are
// escaped as well, and a quote is left as it is.
std::string Escaped(const std::string& s, bool forDisplay) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    const unsigned char ch = static_cast<unsigned char>(s[i]);
    if ((ch == '"' && !forDisplay) || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
      ++i;
    } else if (ch < 0x20) {
      AppendHex("\\u%04x", ch, &out);
      ++i;
    } else if (const size_t n = Utf8Length(s, i)) {
      const unsigned c = CodePoint(s, i, n);
      if (forDisplay && IsNoncharacter(c)) {
        if (c < 0x10000) {
          AppendHex("\\u%04x", c, &out);
        } else {  // as a surrogate pair
          AppendHex("\\u%04x", 0xd800 + ((c - 0x10000) >> 10), &out);
          AppendHex("\\u%04x", 0xdc00 + ((c - 0x10000) & 0x3ff), &out);
        }
      } else {
        out.append(s, i, n);
      }
      i += n;
    } else {
      AppendHex("\\udc%02x", ch, &out);
      ++i;
    }
  }
  return out;
}

}  // namespace

std::string JsonString(const std::string& s) {
  return "\"" + Escaped(s, false) + "\"";
}

std::string DisplayName(const std::string& s) {
  return Escaped(s, true);
}

std::string EscapedName(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    const unsigned char ch = static_cast<unsigned char>(c);
    if (ch == '\\') {
      out += "\\\\";
    } else if (ch == '\t') {
      out += "\\t";
    } else if (ch == '\n') {
      out += "\\n";
    } else if (ch == '\r') {
      out += "\\r";
    } else if (ch < 0x20 || ch == 0x7f) {
      AppendHex("\\x%02x", ch, &out);
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace vamor_tool
