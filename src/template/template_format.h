// The template's byte layout, shared by the encoder and the decoder: the
// header, the 32-bit point records and the codes of the direction grid
// stream. All multi-byte values are little-endian.
#pragma once

#include <cstdint>

namespace vamor {
namespace template_format {

// --- Header: flags, quality, three origin bytes, two minutia count bytes.
constexpr int kHeaderBytes = 7;
constexpr int kFlagSpreadByte = 1;  // every minutia record has a fifth byte
constexpr int kFlagSingular = 2;    // the singular point section follows
constexpr int kFlagGrid = 4;        // the direction grid stream ends the template
constexpr int kKnownFlags = kFlagSpreadByte | kFlagSingular | kFlagGrid;

// The origin bytes hold (originX + kOriginBias) << 12 | (originY + kOriginBias).
constexpr int kOriginBias = 2048;

inline uint32_t PackOrigin(int originX, int originY) {
  return (static_cast<uint32_t>(originX + kOriginBias) << 12) |
         static_cast<uint32_t>(originY + kOriginBias);
}
inline int OriginX(uint32_t origin) {
  return static_cast<int>((origin >> 12) & 0xFFF) - kOriginBias;
}
inline int OriginY(uint32_t origin) {
  return static_cast<int>(origin & 0xFFF) - kOriginBias;
}

// --- Point records: dx in bits 21..31, dy in bits 10..20, the type code in
// bits 8..9 and the direction in bits 0..7; offsets from the origin.
constexpr int kPointBytes = 4;
constexpr int kMaxOffset = 2047;

struct PointFields {
  int dx, dy, typeCode, direction;
};

inline uint32_t PackPoint(int dx, int dy, int typeCode, int direction) {
  return (static_cast<uint32_t>(dx) << 21) | (static_cast<uint32_t>(dy) << 10) |
         (static_cast<uint32_t>(typeCode & 3) << 8) | static_cast<uint32_t>(direction & 255);
}
inline PointFields UnpackPoint(uint32_t word) {
  return {static_cast<int>(word >> 21), static_cast<int>((word >> 10) & kMaxOffset),
          static_cast<int>((word >> 8) & 3), static_cast<int>(word & 255)};
}

// Singular point type codes: 1 core, 2 whorl centre, 3 delta, 0 any other
// number of half turns.
inline int SingularTypeCode(int singularType) {
  switch (singularType) {
    case 1:
      return 1;
    case 2:
      return 2;
    case -1:
      return 3;
    default:
      return 0;
  }
}
inline int SingularTypeOfCode(int code) {
  switch (code) {
    case 1:
      return 1;
    case 2:
      return 2;
    case 3:
      return -1;
    default:
      return 0;
  }
}

inline void PutWord(uint32_t word, uint8_t* out) {
  out[0] = static_cast<uint8_t>(word);
  out[1] = static_cast<uint8_t>(word >> 8);
  out[2] = static_cast<uint8_t>(word >> 16);
  out[3] = static_cast<uint8_t>(word >> 24);
}
inline uint32_t ReadWord(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// --- Direction grid stream: two header bytes (columns - 1, rows - 1), then
// each row as a sequence of codes. A byte up to 0x7F is a literal cell value;
// above it the top three bits give the code and the low five bits a count
// less one.
constexpr uint8_t kBackgroundCell = 255;  // a grid cell of the background
constexpr int kBackgroundLiteral = 126;   // the literal that stands for it
constexpr int kUnknownLiteral = 127;      // a cell without an orientation
constexpr uint8_t kRepeat = 0x80;         // the reference orientation again
constexpr uint8_t kDeltaPairs = 0xA0;     // pairs of 4-bit differences follow
constexpr uint8_t kBackgroundRun = 0xC0;  // 0xC0 alone: the rest of the row
constexpr uint8_t kSkipRows = 0xE0;       // 0xE0 alone: the rest of the grid
constexpr int kMaxRun = 32;
constexpr int kMaxSkip = 31;

}  // namespace template_format
}  // namespace vamor
