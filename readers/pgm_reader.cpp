/*
 * Turns netpbm files P1 to P6 into 8-bit grey images and writes grey pixels back out as P5.
 * Decoding runs in two passes over the same bytes: the header pass checks the dimensions, maxval
 * and least raster length, and the pixel pass then reads binary samples without further bounds
 * checks. The pixel pass must therefore get a header that was accepted for exactly that data.
 * Plain (text) samples have no fixed length, so they are still checked one by one as they are
 * read.
 */
#include "pgm_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "grey_conversion.h"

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
  // No bounds check: callers compare the index with size() first or rely on the header's length
  // check.
  uint8_t operator[](size_t i) const { return data[i]; }
};

// Stops on the first byte that is neither, or at the end of the data. A comment's line break is
// left for the next turn of the loop, which takes it as white space.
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

// Fails when no digit follows the separators. On failure *pos stays at the offending byte, or at
// the end of the data, which lets the raster loop tell a truncated file from a malformed one.
bool ReadNumber(const Bytes& b, size_t* pos, int64_t* value) {
  SkipSeparators(b, pos);
  if (*pos >= b.size() || b[*pos] < '0' || b[*pos] > '9') return false;
  int64_t v = 0;
  while (*pos < b.size() && b[*pos] >= '0' && b[*pos] <= '9') {
    v = v * 10 + (b[*pos] - '0');
    // Checked after each digit, so a long run of digits is refused before v can overflow.
    if (v > kMaxImagePixels) return false;
    ++*pos;
  }
  *value = v;
  return true;
}

int ChannelsOf(char kind) {
  return kind == '3' || kind == '6' ? 3 : 1;
}

// A sample of 0..maxval as 0..255, rounded; maxval 255 keeps it as it is.
uint8_t Scale(int64_t v, int64_t maxval) {
  // Adding half of maxval rounds to nearest: 1 of 4 gives (255 + 2) / 4 = 64, where plain division
  // would give 63.
  return static_cast<uint8_t>((v * 255 + maxval / 2) / maxval);
}

}  // namespace

bool ParsePnmHeader(const uint8_t* data, size_t size, PnmHeader* header, std::string* error) {
  const Bytes b{data, size};
  // P7 passes this test so that it gets its own message below.
  if (b.size() < 2 || b[0] != 'P' || b[1] < '1' || b[1] > '7') {
    *error = "not a netpbm file (P1 to P6 magic number missing)";
    return false;
  }
  // Filled locally and copied out only on success; a refused file leaves *header untouched.
  PnmHeader h;
  h.kind = static_cast<char>(b[1]);
  const bool bitmap = h.kind == '1' || h.kind == '4';
  h.name = bitmap ? "PBM" : ChannelsOf(h.kind) == 3 ? "PPM" : "PGM";
  if (h.kind == '7') {
    *error = "unsupported netpbm variant (P7, PAM)";
    return false;
  }
  size_t pos = 2;
  // Bitmaps state no maxval; 1 fits their two sample values.
  h.maxval = 1;
  if (!ReadNumber(b, &pos, &h.width) || !ReadNumber(b, &pos, &h.height) ||
      (!bitmap && !ReadNumber(b, &pos, &h.maxval))) {
    *error = std::string("malformed ") + h.name + " header";
    return false;
  }
  // Comes before the products of width and height below, which rely on bounded dimensions.
  if (!ImageSizeAccepted(h.width, h.height)) {
    *error = std::string(h.name) + " size out of range";
    return false;
  }
  if (h.maxval < 1 || h.maxval > 65535) {
    *error = std::string(h.name) + " maxval " + std::to_string(h.maxval) + " outside 1..65535";
    return false;
  }
  if (pos >= b.size() || !IsSpace(b[pos])) {
    *error = std::string("malformed ") + h.name + " header";
    return false;
  }
  // Skipping more would eat binary samples that happen to have a white space value.
  ++pos;  // exactly one white space character ends the header
  h.dataOffset = pos;
  // The least raster the file can hold: binary samples have a fixed size,
  // plain ones take a digit and a separator (PBM digits need none).
  const int64_t samples = h.width * h.height * ChannelsOf(h.kind);
  int64_t need = 0;
  switch (h.kind) {
    case '4':
      // Rows are padded to whole bytes: a width of 10 takes 2 bytes a row.
      need = (h.width + 7) / 8 * h.height;
      break;
    case '5':
    case '6':
      need = samples * (h.maxval > 255 ? 2 : 1);
      break;
    case '1':
      need = samples;
      break;
    default:
      // The last sample needs no separator, so a 2 x 1 P3 image has 6 samples and at least 11
      // bytes.
      need = samples * 2 - 1;
      break;
  }
  const int64_t have = static_cast<int64_t>(b.size() - pos);
  // Surplus bytes after the raster are accepted and ignored.
  if (have < need) {
    *error = std::string("truncated ") + h.name + " file (" + std::to_string(have) + " of " +
             std::to_string(need) + (h.kind >= '4' ? " pixel bytes)" : " bytes at least)");
    return false;
  }
  *header = h;
  return true;
}

bool ParsePnmPixels(const uint8_t* data, size_t size, const PnmHeader& h, GreyImage* image,
                    std::string* error) {
  const Bytes b{data, size};
  const size_t width = static_cast<size_t>(h.width), count = width * h.height;
  const int channels = ChannelsOf(h.kind);
  // Resized before the samples are checked: a failure further down leaves pixels partly filled,
  // with width, height and format not yet set.
  image->pixels.resize(count);
  uint8_t* out = image->pixels.data();
  const uint8_t* raw = data + h.dataOffset;
  if (h.kind == '5' && h.maxval == 255) {
    std::copy(raw, raw + count, out);
  } else if (h.kind == '4') {
    const size_t rowBytes = (width + 7) / 8;
    for (size_t y = 0; y < static_cast<size_t>(h.height); ++y) {
      for (size_t x = 0; x < width; ++x) {
        // The leftmost pixel is the highest bit: x = 10 reads bit 5 of the row's second byte.
        const bool black = (raw[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        out[y * width + x] = black ? 0 : 255;
      }
    }
  } else {
    size_t pos = h.dataOffset;
    const bool plain = h.kind <= '3';
    const int bytesPerSample = h.maxval > 255 ? 2 : 1;
    unsigned sample[3] = {};
    for (size_t i = 0; i < count; ++i) {
      for (int c = 0; c < channels; ++c) {
        int64_t v = 0;
        if (h.kind == '1') {
          SkipSeparators(b, &pos);
          if (pos >= b.size() || (b[pos] != '0' && b[pos] != '1')) {
            *error = "malformed PBM raster";
            return false;
          }
          // Inverted here so that Scale, with maxval 1, gives 0 for black and 255 for white.
          v = b[pos++] == '1' ? 0 : 1;  // a set bit is black
        } else if (plain) {
          // Can still run out of data, since the header pass only assumed one digit a sample.
          if (!ReadNumber(b, &pos, &v)) {
            *error = std::string(pos >= b.size() ? "truncated " : "malformed ") + h.name +
                     (pos >= b.size() ? " file" : " raster");
            return false;
          }
        } else {
          // Two-byte samples store the high byte first.
          v = bytesPerSample == 2 ? (b[pos] << 8) | b[pos + 1] : b[pos];
          pos += bytesPerSample;
        }
        // Scale needs v within maxval: 200 of 100 would give 510 and wrap to 254 in a byte.
        if (v > h.maxval) {
          *error = std::string(h.name) + " sample " + std::to_string(v) + " above maxval " +
                   std::to_string(h.maxval);
          return false;
        }
        sample[c] = Scale(v, h.maxval);
      }
      out[i] =
          channels == 3 ? LumaOf(sample[0], sample[1], sample[2]) : static_cast<uint8_t>(sample[0]);
    }
  }
  image->width = static_cast<int>(h.width);
  image->height = static_cast<int>(h.height);
  image->dpi = 0;
  image->format = h.kind == '1' || h.kind == '4' ? "pbm" : channels == 3 ? "ppm" : "pgm";
  return true;
}

bool ParsePgm(const std::vector<uint8_t>& bytes, GreyImage* image, std::string* error) {
  return ParsePgm(bytes.data(), bytes.size(), image, error);
}

// The && keeps the pixel pass from running on a header that was refused.
bool ParsePgm(const uint8_t* data, size_t size, GreyImage* image, std::string* error) {
  PnmHeader header;
  return ParsePnmHeader(data, size, &header, error) &&
         ParsePnmPixels(data, size, header, image, error);
}

bool ReadPgmFile(const std::string& path, GreyImage* image, std::string* error) {
  // Plain stdio: the file streams would bring the locale machinery into
  // every binary that links this reader.
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  std::vector<uint8_t> bytes;
  uint8_t chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  // fread returns 0 both at the end and on an error; only ferror tells them apart, and it must be
  // asked before the file is closed.
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    *error = "read error";
    return false;
  }
  return ParsePgm(bytes, image, error);
}

// `pixels` must hold width * height bytes, row after row without padding.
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
  // fclose flushes buffered data, so a full disk may show only here. It stands first in the
  // condition so that the file is closed even after a short write.
  ok = (std::fclose(f) == 0) && ok;
  if (!ok) *error = "write error";
  return ok;
}

}  // namespace vamor_tool
