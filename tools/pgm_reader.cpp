/*
 * Reads 8-bit grey images from P5 files or memory, and writes them. ReadPgmFile loads the whole
 * file and hands it to ParsePgm, which walks a single position through the header with ReadNumber
 * and then copies the pixel block. The output image is filled in only after the last check has
 * passed, so a failed parse leaves it untouched.
 */
#include "pgm_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vamor_tool {
namespace {

bool IsSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Skips white space and comments (from '#' to the end of the line).
struct Bytes {
  const uint8_t* data;
  size_t length;
  size_t size() const { return length; }
  uint8_t operator[](size_t i) const { return data[i]; }
};

void SkipSeparators(const Bytes& b, size_t* pos) {
  while (*pos < b.size()) {
    if (IsSpace(b[*pos])) {
      ++*pos;
    } else if (b[*pos] == '#') {
      while (*pos < b.size() && b[*pos] != '\n' && b[*pos] != '\r') ++*pos;
    } else {
      break;
    }
  }
}

// Moves *pos past the separators and digits it reads, leaving it on the first byte after the
// number. On failure *value is unchanged, but *pos may have moved.
bool ReadNumber(const Bytes& b, size_t* pos, int64_t* value) {
  SkipSeparators(b, pos);
  if (*pos >= b.size() || b[*pos] < '0' || b[*pos] > '9') return false;
  int64_t v = 0;
  while (*pos < b.size() && b[*pos] >= '0' && b[*pos] <= '9') {
    v = v * 10 + (b[*pos] - '0');
    // Tested after each digit, so a long run of digits is refused early instead of growing
    // further.
    if (v > kMaxImagePixels) return false;
    ++*pos;
  }
  *value = v;
  return true;
}

}  // namespace

bool ParsePgm(const std::vector<uint8_t>& bytes, GreyImage* image, std::string* error) {
  return ParsePgm(bytes.data(), bytes.size(), image, error);
}

bool ParsePgm(const uint8_t* data, size_t size, GreyImage* image, std::string* error) {
  const Bytes b{data, size};
  if (b.size() < 2 || b[0] != 'P' || b[1] != '5') {
    *error = "not a binary PGM file (P5 magic number missing)";
    return false;
  }
  size_t pos = 2;
  int64_t width = 0, height = 0, maxval = 0;
  if (!ReadNumber(b, &pos, &width) || !ReadNumber(b, &pos, &height) ||
      !ReadNumber(b, &pos, &maxval)) {
    *error = "malformed PGM header";
    return false;
  }
  if (!ImageSizeAccepted(width, height)) {
    *error = "PGM size out of range";
    return false;
  }
  if (maxval != 255) {
    *error = "only 8-bit PGM (maxval 255) is supported";
    return false;
  }
  if (pos >= b.size() || !IsSpace(b[pos])) {
    *error = "malformed PGM header";
    return false;
  }
  // SkipSeparators would be wrong here, since a first pixel of 32 or 35 would be taken for a space
  // or a comment. For "P5\n3 2\n255\n", pos goes from 10 to 11 and six pixel bytes must follow.
  ++pos;  // exactly one white space character ends the header
  size_t need = static_cast<size_t>(width * height);
  // pos is at most the size here, so the subtraction cannot wrap. Bytes after the pixel block are
  // ignored.
  if (b.size() - pos < need) {
    *error = "truncated PGM file (" + std::to_string(b.size() - pos) + " of " +
             std::to_string(need) + " pixel bytes)";
    return false;
  }
  image->width = static_cast<int>(width);
  image->height = static_cast<int>(height);
  image->dpi = 0;
  image->format = "pgm";
  image->pixels.assign(data + pos, data + pos + need);
  return true;
}

bool ReadPgmFile(const std::string& path, GreyImage* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno);
    return false;
  }
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  if (in.bad()) {
    *error = "read error";
    return false;
  }
  return ParsePgm(bytes, image, error);
}

bool WritePgmFile(const std::string& path, int width, int height, const uint8_t* pixels,
                  std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  std::fprintf(f, "P5\n%d %d\n255\n", width, height);
  size_t n = static_cast<size_t>(width) * height;
  bool ok = std::fwrite(pixels, 1, n, f) == n;
  // fclose comes first in the expression so that the file is closed even after a short write. It
  // also flushes the buffer, so a full disk may only show up here.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) *error = "write error";
  return ok;
}

}  // namespace vamor_tool
