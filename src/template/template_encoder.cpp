#include "template/template_encoder.h"

#include <algorithm>

namespace vamor {
namespace {

// Offsets from the origin must fit the 11-bit fields of a record.
constexpr int kMaxOffset = 2047;
constexpr int kOriginBias = 2048;

constexpr int kFlagSpreadByte = 1;
constexpr int kFlagSingular = 2;
constexpr int kFlagGrid = 4;

int ClampCount(int count, int limit) {
  return std::min(std::max(count, 0), limit);
}

void PutWord(uint32_t word, uint8_t* out) {
  out[0] = static_cast<uint8_t>(word);
  out[1] = static_cast<uint8_t>(word >> 8);
  out[2] = static_cast<uint8_t>(word >> 16);
  out[3] = static_cast<uint8_t>(word >> 24);
}

uint32_t PointWord(int dx, int dy, int typeCode, int dir) {
  return (static_cast<uint32_t>(dx) << 21) | (static_cast<uint32_t>(dy) << 10) |
         (static_cast<uint32_t>(typeCode & 3) << 8) | static_cast<uint32_t>(dir & 255);
}

// Offset of a coordinate from the origin coordinate, or -1 when it does not
// fit a record field. 64 bits: coordinates are trusted but not bounded.
int Offset(int value, int origin) {
  const int64_t d = static_cast<int64_t>(value) - origin;
  return (d < 0 || d > kMaxOffset) ? -1 : static_cast<int>(d);
}

int SingularTypeCode(int singularType) {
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

int ClampOrigin(int value) {
  return std::min(std::max(value, -kOriginBias), kOriginBias - 1);
}

}  // namespace

int TemplateSizeBound(const ExtractContext& context) {
  int bound = 7 + 5 * ClampCount(context.templateMaxMinutiae, kMaxMinutiae) + 1 +
              4 * ClampCount(context.templateMaxSingular, kMaxSingular);
  if (context.templateGrid != 0) bound += kMaxGridStreamBytes;
  return bound;
}

int EncodeTemplate(const FeatureSet& fs, uint8_t* out, const ExtractContext& context) {
  // Counts outside the record's capacity are clamped so that no array is
  // read out of range.
  const int minutiaCount = ClampCount(fs.minutiaCount, kMaxMinutiae);
  const int singularCount = ClampCount(fs.singularCount, kMaxSingular);

  int flags = 0;
  if (context.templateSpreadByte != 0) {
    for (int i = 0; i < minutiaCount; ++i) {
      if (fs.minutiaSpread[i] != 255) {
        flags |= kFlagSpreadByte;
        break;
      }
    }
  }
  if (context.templateSingular != 0 && singularCount != 0) flags |= kFlagSingular;
  if (context.templateGrid != 0 && fs.grid.cols > 0 && fs.grid.rows > 0) flags |= kFlagGrid;
  const bool withSpread = (flags & kFlagSpreadByte) != 0;
  const bool withSingular = (flags & kFlagSingular) != 0;

  // The origin covers every point, also those the caps or the type filter
  // leave out below.
  int originX = 0;
  int originY = 0;
  bool anyPoint = false;
  auto cover = [&](int x, int y) {
    originX = anyPoint ? std::min(originX, x) : x;
    originY = anyPoint ? std::min(originY, y) : y;
    anyPoint = true;
  };
  for (int i = 0; i < minutiaCount; ++i) cover(fs.minutiaX[i], fs.minutiaY[i]);
  if (withSingular) {
    for (int i = 0; i < singularCount; ++i) cover(fs.singularX[i], fs.singularY[i]);
  }
  originX = ClampOrigin(originX);
  originY = ClampOrigin(originY);

  out[0] = static_cast<uint8_t>(flags);
  out[1] = fs.quality;
  const uint32_t origin = (static_cast<uint32_t>(originX + kOriginBias) << 12) |
                          static_cast<uint32_t>(originY + kOriginBias);
  out[2] = static_cast<uint8_t>(origin);
  out[3] = static_cast<uint8_t>(origin >> 8);
  out[4] = static_cast<uint8_t>(origin >> 16);
  int pos = 7;

  int written = 0;
  for (int i = 0; i < minutiaCount && written < context.templateMaxMinutiae; ++i) {
    const int dx = Offset(fs.minutiaX[i], originX);
    const int dy = Offset(fs.minutiaY[i], originY);
    if (dx < 0 || dy < 0) continue;
    PutWord(PointWord(dx, dy, fs.minutiaType[i], fs.minutiaDir[i]), out + pos);
    pos += 4;
    if (withSpread) out[pos++] = static_cast<uint8_t>(fs.minutiaSpread[i] & 255);
    ++written;
  }
  out[5] = static_cast<uint8_t>(written);
  out[6] = static_cast<uint8_t>(written >> 8);

  if (withSingular) {
    const int countPos = pos++;
    int singularWritten = 0;
    for (int i = 0; i < singularCount && singularWritten < context.templateMaxSingular; ++i) {
      if (context.templateCoresOnly != 0 && fs.singularType[i] != 1) continue;
      const int dx = Offset(fs.singularX[i], originX);
      const int dy = Offset(fs.singularY[i], originY);
      if (dx < 0 || dy < 0) continue;
      PutWord(PointWord(dx, dy, SingularTypeCode(fs.singularType[i]), fs.singularDir[i]),
              out + pos);
      pos += 4;
      ++singularWritten;
    }
    out[countPos] = static_cast<uint8_t>(singularWritten);
  }

  if ((flags & kFlagGrid) != 0)
    pos = static_cast<int>(EncodeDirectionGrid(fs.grid, out + pos) - out);
  return pos;
}

}  // namespace vamor
