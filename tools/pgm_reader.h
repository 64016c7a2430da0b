// Strict reader of 8-bit binary PGM (P5) files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "grey_image.h"

namespace vamor_tool {

// Parses a P5 file held in memory. On failure returns false and sets *error
// to a short description of the cause.
bool ParsePgm(const std::vector<uint8_t>& bytes, GreyImage* image, std::string* error);
bool ParsePgm(const uint8_t* data, size_t size, GreyImage* image, std::string* error);
// Reads and parses a file; *error names the cause on failure.
bool ReadPgmFile(const std::string& path, GreyImage* image, std::string* error);
bool WritePgmFile(const std::string& path, int width, int height, const uint8_t* pixels,
                  std::string* error);

}  // namespace vamor_tool
