/*
 * Recognises an image from its first bytes and answers questions about formats from one constant
 * table. Each row ties a signature test to a decoder, names and extensions. The lookups and the
 * list builders walk the rows in order, so a new row reaches detection and messages alike. File
 * names matter only to the extension test, which never looks at the data.
 */
#include "image_formats.h"

#include <cstring>

#include "image_reader.h"

namespace vamor_tool {
namespace {

// The length is passed in because some signatures hold zero bytes, where strlen would stop. The
// size test comes first so that memcmp never reads past short data.
bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

// Every netpbm variant goes to the PGM reader, which names what it lacks.
bool IsNetpbm(const uint8_t* data, size_t size) {
  return size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7';
}
bool IsPng(const uint8_t* data, size_t size) {
  return StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8);
}
bool IsTiff(const uint8_t* data, size_t size) {
  // II marks little-endian files and MM big-endian ones; '*' is 42, classic TIFF, and '+' is 43,
  // BigTIFF.
  return StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4) ||
         StartsWith(data, size, "II+\0", 4) || StartsWith(data, size, "MM\0+", 4);
}
bool IsJpeg(const uint8_t* data, size_t size) {
  return StartsWith(data, size, "\xff\xd8\xff", 3);
}
bool IsBmp(const uint8_t* data, size_t size) {
  return StartsWith(data, size, "BM", 2);
}
bool EqualsIgnoringCase(const char* a, const char* lower) {
  for (; *a != '\0' && *lower != '\0'; ++a, ++lower) {
    const char c = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
    if (c != *lower) return false;
  }
  // Equal only if both strings ended together: "tif" against "tiff" leaves an 'f' over and fails.
  return *a == *lower;
}

// A JP2 file's signature box, or a bare codestream's SOC and SIZ markers.
bool IsJpeg2000(const uint8_t* data, size_t size) {
  return StartsWith(data, size, "\0\0\0\x0cjP  \r\n\x87\n", 12) ||
         StartsWith(data, size, "\xff\x4f\xff\x51", 4);
}
// The SOI marker followed by the first marker of a table or comment.
bool IsWsq(const uint8_t* data, size_t size) {
  return StartsWith(data, size, "\xff\xa0\xff", 3);
}

}  // namespace

// No two signatures share a first byte, so the order is the lists' order.
const std::array<ImageFormatEntry, 7> kImageFormats = {{
    {ImageFormat::kPgm,
     {"PGM", "PPM", "PBM"},
     {"pgm", "ppm", "pbm", "pnm"},
     IsNetpbm,
     DecodePnm,
     nullptr,
     nullptr},
    {ImageFormat::kPng,
     {"PNG"},
     {"png"},
     IsPng,
     DecodePng,
     "png-reader.so",
     "pHYs chunk (pixels per metre)"},
    {ImageFormat::kTiff,
     {"TIFF"},
     {"tif", "tiff"},
     IsTiff,
     DecodeTiff,
     "tiff-reader.so",
     "XResolution with ResolutionUnit"},
    {ImageFormat::kJpeg,
     {"JPEG"},
     {"jpg", "jpeg"},
     IsJpeg,
     DecodeJpeg,
     "jpeg-reader.so",
     "JFIF density"},
    {ImageFormat::kBmp, {"BMP"}, {"bmp"}, IsBmp, DecodeBmp, nullptr, "horizontal pixels per metre"},
    {ImageFormat::kJpeg2000,
     {"JPEG 2000"},
     {"jp2", "j2k", "j2c"},
     IsJpeg2000,
     DecodeJp2,
     "jpeg2000-reader.so",
     "capture resolution box (resc)"},
    {ImageFormat::kWsq, {"WSQ"}, {"wsq"}, IsWsq, DecodeWsq, nullptr, "PPI of a NIST comment"},
}};

// Empty or very short data fails each length check and so gives null.
const ImageFormatEntry* FindImageFormat(const uint8_t* data, size_t size) {
  for (const ImageFormatEntry& entry : kImageFormats) {
    if (entry.matches(data, size)) return &entry;
  }
  return nullptr;
}

const ImageFormatEntry* ImageFormatOf(ImageFormat format) {
  for (const ImageFormatEntry& entry : kImageFormats) {
    if (entry.format == format) return &entry;
  }
  return nullptr;
}

ImageFormat DetectImageFormat(const uint8_t* data, size_t size) {
  const ImageFormatEntry* entry = FindImageFormat(data, size);
  return entry != nullptr ? entry->format : ImageFormat::kUnknown;
}

std::string ImageFormatNames(const char* lastJoin) {
  std::string listed, pending;
  for (const ImageFormatEntry& entry : kImageFormats) {
    for (const char* name : entry.names) {
      if (name == nullptr) continue;
      // Each name waits in `pending` until the next one arrives, so the last is still apart when
      // the loop ends: "PGM, PPM, ..., JPEG 2000" is in `listed` and "WSQ" follows `lastJoin`.
      if (!pending.empty()) listed += (listed.empty() ? "" : ", ") + pending;
      pending = name;
    }
  }
  return listed + " " + lastJoin + " " + pending;
}

std::string ImageExtensionList() {
  std::string listed;
  for (const ImageFormatEntry& entry : kImageFormats) {
    for (const char* extension : entry.extensions) {
      if (extension != nullptr) listed += (listed.empty() ? "." : " .") + std::string(extension);
    }
  }
  return listed;
}

bool HasImageExtension(const std::string& path) {
  // Searching for either character finds whichever comes last. In "scans.d/print" that is the
  // slash, so a dot in a directory name is not taken for an extension.
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return false;
  const char* ext = path.c_str() + dot + 1;
  for (const ImageFormatEntry& entry : kImageFormats) {
    for (const char* extension : entry.extensions) {
      if (extension != nullptr && EqualsIgnoringCase(ext, extension)) return true;
    }
  }
  return false;
}

}  // namespace vamor_tool
