// Reading fingerprint images of every supported format into 8-bit grey.
//
// The format is recognised from the first bytes of the file, not from its
// name (image_formats.h lists the formats). Colour, 16-bit, palette and
// alpha images become 8-bit grey (see grey_conversion.h). The resolution the
// file states (where, kImageFormats says) is returned in GreyImage::dpi, 0
// when there is none. Every failure returns false with a one-line cause in
// *error; a damaged or hostile file never crashes the reader and is never read past its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "decode_limits.h"
#include "grey_image.h"
#include "image_formats.h"

namespace vamor_tool {

// `text` as one line: every run of white space or control characters
// (libraries' messages may hold line breaks and indents) becomes one space,
// none at either end.
std::string OneLineCause(const std::string& text);

// Decodes an image held in memory. Whatever `limits` refuses is refused
// from the header, before the decode allocates.
bool DecodeImage(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
                 const DecodeLimits& limits);
// The same with the size bounds alone (the caller chooses the resolution later).
bool DecodeImage(const uint8_t* data, size_t size, GreyImage* image, std::string* error);

// Reads the bytes of a regular file of at most `maxBytes`; a directory, a
// FIFO or a device (which could block or never end) is refused. False with
// a one-line cause in *error.
// With a `hold`, the file's bytes and `decodeBytes` more are taken from the
// process budget first, waiting until they fit.
bool ReadRegularFile(const std::string& path, int64_t maxBytes, std::vector<uint8_t>* bytes,
                     std::string* error, FileBudgetHold* hold = nullptr, uint64_t decodeBytes = 0);

// Reads the regular file at `path` (at most maxBytes) into *bytes and
// hands them to `use`, the file's bytes held in the process budget until it
// returns; then empties *bytes. When a decode inside `use` finds the budget
// taken, the file is read again and `use` called again once the file and
// the decode fit together. False with *error when reading or `use` fails.
bool ReadFileInBudget(const std::string& path, int64_t maxBytes, std::vector<uint8_t>* bytes,
                      std::string* error, const std::function<bool(std::string*)>& use);

// Reads a regular file (at most kMaxFileBytes) and decodes it.
constexpr int64_t kMaxFileBytes = int64_t{1} << 30;
bool ReadImageFile(const std::string& path, GreyImage* image, std::string* error);
// The same with the file's bytes read into *fileBytes, whose storage a batch
// worker keeps from one file to the next (up to a few MiB). The file's bytes
// count against the process budget while it is read and decoded, besides
// what the decode reserves.
bool ReadImageFile(const std::string& path, GreyImage* image, std::string* error,
                   std::vector<uint8_t>* fileBytes, const DecodeLimits& limits = DecodeLimits());

// Ends the work on an image read by ReadImageFile: gives back its share of
// the process budget (its pixels and what was reserved for the work after
// the decode) and the pixel storage beyond what a worker keeps from one
// file to the next.
void DoneWithImage(GreyImage* image);

// The decoders behind DecodeImage, one per format (kImageFormats names them).
bool DecodePnm(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits);
bool DecodePng(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits);
bool DecodeTiff(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
                const DecodeLimits& limits);
bool DecodeJpeg(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
                const DecodeLimits& limits);
bool DecodeBmp(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits);
bool DecodeJp2(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits);
bool DecodeWsq(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits);

}  // namespace vamor_tool
