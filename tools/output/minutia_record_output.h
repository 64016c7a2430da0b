// The standard minutia records in the tool: what 'vamor extract --format'
// writes and how 'vamor decode' prints a record it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/extraction_run.h"

namespace vamor_tool {

// The format code of an --format name: 0 the template, else the record
// format; -1 when the name is not known.
int OutputFormatCode(const std::string& name);

// The bytes of `e` in output format `code` (from OutputFormatCode): the
// template, or the record the extraction was asked for (1 << code in
// ExtractionRequest::records). False with the cause in *error when a record
// cannot state the image's size.
bool OutputBytes(int code, const Extraction& e, std::vector<uint8_t>* out, std::string* error);

// Prints a finger minutia record as JSON; false with *error when it does
// not parse.
bool PrintMinutiaRecordJson(const uint8_t* bytes, size_t length, std::string* error);

}  // namespace vamor_tool
