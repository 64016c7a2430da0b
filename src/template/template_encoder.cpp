/*
 * Writes a feature set as a template in one forward pass over the output. The flags are settled
 * first because they fix the record size and which points shape the origin, and the origin must be
 * known before any offset is packed. Record counts are filled in after their loops, since points
 * can be dropped on the way. Output writes are not bounds-checked, so the caller's buffer must be
 * sized by TemplateSizeBound with the same settings.
 */
#include "template/template_encoder.h"

#include <algorithm>

#include "template/template_format.h"

namespace vamor {
namespace {

using namespace template_format;

int ClampCount(int count, int limit) {
  return std::min(std::max(count, 0), limit);
}

// Offset of a coordinate from the origin coordinate, or -1 when it does not
// fit a record field. 64 bits: coordinates are trusted but not bounded.
int Offset(int value, int origin) {
  const int64_t d = static_cast<int64_t>(value) - origin;
  return (d < 0 || d > kMaxOffset) ? -1 : static_cast<int>(d);
}

// Keeps the biased value within 0..4095, the 12 bits it is stored in. Points below a clamped
// origin get a negative offset and are dropped.
int ClampOrigin(int value) {
  return std::min(std::max(value, -kOriginBias), kOriginBias - 1);
}

}  // namespace

// Counts 5 bytes per minutia whether or not spreads get written. Caps of 100 minutiae and 4
// singular points, if within the limits, give 7 + 500 + 1 + 16 = 524 bytes without a grid.
int TemplateSizeBound(const TemplateSettings& settings) {
  int bound = kHeaderBytes + (kPointBytes + 1) * ClampCount(settings.maxMinutiae, kMaxMinutiae) +
              1 + kPointBytes * ClampCount(settings.maxSingular, kMaxSingular);
  if (settings.grid != 0) bound += kMaxGridStreamBytes;
  return bound;
}

int EncodeTemplate(const FeatureSet& fs, uint8_t* out, const TemplateSettings& settings) {
  // Counts outside the record's capacity are clamped so that no array is
  // read out of range.
  const int minutiaCount = ClampCount(fs.minutiaCount, kMaxMinutiae);
  const int singularCount = ClampCount(fs.singularCount, kMaxSingular);

  int flags = 0;
  if (settings.spreadByte != 0) {
    // If every spread is 255 the byte is left out, and the decoder supplies 255 again.
    for (int i = 0; i < minutiaCount; ++i) {
      if (fs.minutiaSpread[i] != 255) {
        flags |= kFlagSpreadByte;
        break;
      }
    }
  }
  // Tested before filtering, so the section can be present with a count of zero.
  if (settings.singular != 0 && singularCount != 0) flags |= kFlagSingular;
  if (settings.grid != 0 && fs.grid.cols > 0 && fs.grid.rows > 0) flags |= kFlagGrid;
  const bool withSpread = (flags & kFlagSpreadByte) != 0;
  const bool withSingular = (flags & kFlagSingular) != 0;

  // The origin covers every point, also those the caps or the type filter
  // leave out below.
  int originX = 0;
  int originY = 0;
  bool anyPoint = false;
  auto cover = [&](int x, int y) {
    // The first point replaces the initial 0, which would otherwise hold the origin at 0 when all
    // coordinates are positive.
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
  const uint32_t origin = PackOrigin(originX, originY);
  out[2] = static_cast<uint8_t>(origin);
  out[3] = static_cast<uint8_t>(origin >> 8);
  out[4] = static_cast<uint8_t>(origin >> 16);
  int pos = kHeaderBytes;

  int written = 0;
  // The cap applies to records written, so a point that does not fit leaves its place to a later
  // one.
  for (int i = 0; i < minutiaCount && written < settings.maxMinutiae; ++i) {
    const int dx = Offset(fs.minutiaX[i], originX);
    const int dy = Offset(fs.minutiaY[i], originY);
    if (dx < 0 || dy < 0) continue;
    PutWord(PackPoint(dx, dy, fs.minutiaType[i], fs.minutiaDir[i]), out + pos);
    pos += kPointBytes;
    if (withSpread) out[pos++] = static_cast<uint8_t>(fs.minutiaSpread[i] & 255);
    ++written;
  }
  out[5] = static_cast<uint8_t>(written);
  out[6] = static_cast<uint8_t>(written >> 8);

  if (withSingular) {
    // Reserves the count byte, filled in once the filters have run.
    const int countPos = pos++;
    int singularWritten = 0;
    for (int i = 0; i < singularCount && singularWritten < settings.maxSingular; ++i) {
      if (settings.coresOnly != 0 && fs.singularType[i] != 1) continue;
      const int dx = Offset(fs.singularX[i], originX);
      const int dy = Offset(fs.singularY[i], originY);
      if (dx < 0 || dy < 0) continue;
      PutWord(PackPoint(dx, dy, SingularTypeCode(fs.singularType[i]), fs.singularDir[i]),
              out + pos);
      pos += kPointBytes;
      ++singularWritten;
    }
    out[countPos] = static_cast<uint8_t>(singularWritten);
  }

  if ((flags & kFlagGrid) != 0)
    pos = static_cast<int>(EncodeDirectionGrid(fs.grid, out + pos) - out);
  return pos;
}

}  // namespace vamor
