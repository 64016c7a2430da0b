// The image formats the readers know, in one table: what a file of each
// looks like (its first bytes), the names of files a directory walk picks
// up, the decoder, the module that holds the decoder where the tool loads
// it on first use, and where a file states its resolution. Detection, the
// messages that list formats or extensions, the help texts and the Python
// module's documentation all take their lists from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "decode_limits.h"
#include "grey_image.h"

namespace vamor_tool {

enum class ImageFormat { kUnknown, kPgm, kPng, kTiff, kJpeg, kBmp, kJpeg2000, kWsq };

using DecodeFunction = bool (*)(const uint8_t* data, size_t size, GreyImage* image,
                                std::string* error, const DecodeLimits& limits);

struct ImageFormatEntry {
  ImageFormat format;
  // The names a user knows the format by, as the lists show them (netpbm
  // has three); unused places are null.
  std::array<const char*, 3> names;
  // File name extensions, lower case, without the dot; unused places are null.
  std::array<const char*, 4> extensions;
  // True when the first bytes are this format's.
  bool (*matches)(const uint8_t* data, size_t size);
  DecodeFunction decode;
  // The module file that holds the decoder where the tool loads decoders on
  // first use (see tools/modules/tool_modules.h); null for a decoder that
  // needs no library and is always linked in.
  const char* module;
  // Where a file of this format states its resolution; null when it cannot.
  const char* resolution;
};

extern const std::array<ImageFormatEntry, 7> kImageFormats;

// The entry whose signature the data matches; null for none.
const ImageFormatEntry* FindImageFormat(const uint8_t* data, size_t size);
// The entry of `format`; null for kUnknown.
const ImageFormatEntry* ImageFormatOf(ImageFormat format);
ImageFormat DetectImageFormat(const uint8_t* data, size_t size);

// Every format's names in table order, "PGM, PPM, PBM, ..., JPEG 2000"
// followed by `lastJoin` ("or", "and") and the last name.
std::string ImageFormatNames(const char* lastJoin);
// Every extension with its dot, in table order, separated by spaces:
// ".pgm .ppm ... .wsq".
std::string ImageExtensionList();

// True for the file name extensions a directory walk picks up (those of the
// table, any case).
bool HasImageExtension(const std::string& path);

}  // namespace vamor_tool
