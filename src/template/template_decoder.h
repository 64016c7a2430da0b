// Reads a template back into its parts: the header, the minutia and singular
// point records and the direction grid stream. Every read is checked against
// the buffer's length; malformed or truncated input gives a message naming
// the byte where decoding stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/feature_set.h"
#include "template/template_encoder.h"

namespace vamor {

struct DecodedMinutia {
  int x;
  int y;
  int direction;  // 0..255 as stored
  int type;       // 0 ridge ending, 1 bifurcation (2 bits as stored)
  int spread;     // 255 when the template carries no spread bytes
};

struct DecodedSingular {
  int x;
  int y;
  int direction;
  int typeCode;  // as stored: 1 core, 2 whorl centre, 3 delta, 0 other
  int type;      // half turns: 1, 2, -1, or 0 for "other"
};

struct DecodedTemplate {
  int flags = 0;
  int quality = 0;
  int originX = 0;
  int originY = 0;
  bool hasSpread = false;
  bool hasSingular = false;
  bool hasGrid = false;
  std::vector<DecodedMinutia> minutiae;
  std::vector<DecodedSingular> singularPoints;
  int gridCols = 0;
  int gridRows = 0;
  // gridRows * gridCols cells, row-major: 0..119 orientation, 120, 127 no
  // usable orientation, 255 background.
  std::vector<uint8_t> gridCells;
};

// Decodes a whole template; it must end exactly where its last section ends.
bool DecodeTemplate(const uint8_t* bytes, size_t length, DecodedTemplate* result,
                    std::string* error);

// Decodes a direction grid stream that starts at `bytes`. On success *used is
// the number of bytes the stream takes (the rest of the buffer is not read).
bool DecodeDirectionGrid(const uint8_t* bytes, size_t length, int* cols, int* rows,
                         std::vector<uint8_t>* cells, size_t* used, std::string* error);

// A feature set and encoder settings from which the encoder writes the
// decoded template again, byte for byte. A template does not keep the points
// its caps or type filter left out, yet they moved its origin and may be the
// reason for its spread flag; one placeholder minutia at the origin, past
// the record cap, stands for them.
// False (with *error) only when that placeholder has no room.
bool EncoderInputFor(const DecodedTemplate& decoded, FeatureSet* featureSet,
                     TemplateSettings* settings, std::string* error);

}  // namespace vamor
