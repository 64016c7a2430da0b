// Reader of the netpbm formats: PGM (P2 plain, P5 binary, 8 or 16 bits),
// PPM (P3, P6) and PBM (P1, P4). Samples are scaled to 8 bits from the
// file's maxval; colour becomes grey as in the other readers; a PBM's set
// bits are black.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "grey_image.h"

namespace vamor_tool {

struct PnmHeader {
  char kind = 0;  // the digit of the magic number: '1' .. '6'
  int64_t width = 0;
  int64_t height = 0;
  int64_t maxval = 0;     // 1 for PBM
  size_t dataOffset = 0;  // first byte of the raster
  const char* name = "";  // "PGM", "PPM" or "PBM"
};

// Parses the header alone; false with *error when it is malformed, names
// a variant this reader lacks, or promises more raster than the file holds.
bool ParsePnmHeader(const uint8_t* data, size_t size, PnmHeader* header, std::string* error);
// Decodes the raster the header describes.
bool ParsePnmPixels(const uint8_t* data, size_t size, const PnmHeader& header, GreyImage* image,
                    std::string* error);

// Parses a file held in memory. On failure returns false and sets *error
// to a short description of the cause.
bool ParsePgm(const std::vector<uint8_t>& bytes, GreyImage* image, std::string* error);
bool ParsePgm(const uint8_t* data, size_t size, GreyImage* image, std::string* error);
// Reads and parses a file; *error names the cause on failure.
bool ReadPgmFile(const std::string& path, GreyImage* image, std::string* error);
bool WritePgmFile(const std::string& path, int width, int height, const uint8_t* pixels,
                  std::string* error);

}  // namespace vamor_tool
