/*
 * Parses a template with one cursor, in the fixed order header, minutia records, singular point
 * section, grid stream; the header flags decide the record size and which later sections exist.
 * DecodeTemplate hands what remains to DecodeDirectionGrid, which reports how much it used, and
 * both build into locals so that a failed decode leaves the caller's results alone.
 * EncoderInputFor works the other way: it fills a feature set and settings so that EncodeTemplate
 * arrives at the same flags, origin and records.
 */
#include "template/template_decoder.h"

#include <algorithm>
#include <cstdio>

#include "template/template_format.h"

namespace vamor {
namespace {

using namespace template_format;

// The arguments are long, so the format strings need the l modifier; arguments the format does not
// mention are ignored, and text past 159 characters is cut.
std::string Format(const char* format, long a, long b = 0, long c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, format, a, b, c);
  return text;
}

bool Fail(std::string* error, const std::string& message) {
  if (error != nullptr) *error = message;
  return false;
}

}  // namespace

bool DecodeDirectionGrid(const uint8_t* bytes, size_t length, int* colsOut, int* rowsOut,
                         std::vector<uint8_t>* cellsOut, size_t* used, std::string* error) {
  if (length < 2) return Fail(error, "grid stream: header truncated");
  // Sides are stored less one: bytes 0..127 mean 1..128 blocks, so an empty grid cannot be
  // expressed.
  if (bytes[0] > 127 || bytes[1] > 127) {
    return Fail(error, Format("grid stream: header %ld x %ld exceeds 128 by 128 blocks",
                              bytes[0] + 1L, bytes[1] + 1L));
  }
  const int cols = bytes[0] + 1;
  const int rows = bytes[1] + 1;
  // Cells start as background, which lets the background and skip codes below merely move the
  // position.
  std::vector<uint8_t> cells(static_cast<size_t>(cols) * rows, kBackgroundCell);
  size_t pos = 2;
  bool ended = false;
  for (int r = 0; r < rows && !ended; ++r) {
    uint8_t* row = cells.data() + static_cast<size_t>(r) * cols;
    // The reference of repeat codes, and the cell that the next difference
    // applies to (-1 when that cell has no orientation).
    int reference = kBackgroundLiteral;
    int previous = -1;
    int c = 0;
    // A row ends when it is exactly full or when a code leaves the loop; a full row has no end
    // marker, and the next byte belongs to the next row.
    while (c < cols) {
      if (pos >= length) {
        return Fail(error, Format("grid stream truncated at block (%ld, %ld)", c, r));
      }
      const size_t at = pos;
      const uint8_t code = bytes[pos++];
      const int low = code & 0x1F;
      if (code <= 0x7F) {
        // Accepted literals are 0..120, 126 and 127; 121..125 are refused.
        if (code > 120 && code < kBackgroundLiteral) {
          return Fail(error, Format("grid stream byte %ld: literal %ld is not a cell value",
                                    static_cast<long>(at), code));
        }
        row[c++] = code == kBackgroundLiteral ? kBackgroundCell : code;
        reference = code;
        // After 120, 126 or 127 neither a repeat nor differences may follow, because there is no
        // angle to start from.
        previous = code < 120 ? code : -1;
      } else if (code == kRepeat || code == kDeltaPairs) {
        // These two codes would have a count of one, so runs start at 0x81 (2 cells) and
        // difference blocks at 0xA1 (2 pairs, 4 cells).
        return Fail(error, Format("grid stream byte %ld: code 0x%02lx is not used",
                                  static_cast<long>(at), code));
      } else if (code < kDeltaPairs) {
        const int count = low + 1;
        if (reference >= 120) {
          return Fail(error, Format("grid stream byte %ld: repeat without an orientation",
                                    static_cast<long>(at)));
        }
        if (c + count > cols) {
          return Fail(error, Format("grid stream byte %ld: repeat of %ld crosses the row end",
                                    static_cast<long>(at), count));
        }
        std::fill(row + c, row + c + count, static_cast<uint8_t>(reference));
        c += count;
        previous = reference;
      } else if (code < kBackgroundRun) {
        const int pairs = low + 1;
        if (previous < 0) {
          return Fail(error, Format("grid stream byte %ld: differences without an orientation",
                                    static_cast<long>(at)));
        }
        if (c + 2 * pairs > cols) {
          return Fail(error, Format("grid stream byte %ld: %ld differences cross the row end",
                                    static_cast<long>(at), 2L * pairs));
        }
        if (length - pos < static_cast<size_t>(pairs)) {
          return Fail(error, Format("grid stream byte %ld: difference bytes truncated",
                                    static_cast<long>(at)));
        }
        // The high half of each byte comes first. Differences move only `previous`, not
        // `reference`, so a repeat after them goes back to the orientation before them.
        for (int k = 0; k < pairs; ++k) {
          const uint8_t packed = bytes[pos++];
          for (int f : {packed >> 4, packed & 15}) {
            // A 4-bit value means -8..7, applied on a circle of 120 steps. From 118, f = 15 gives
            // 118 + 15 - 8 + 120 = 245, which wraps to 5; adding 120 keeps the sum from going
            // negative.
            previous = (previous + f - 8 + 120) % 120;
            row[c++] = static_cast<uint8_t>(previous);
          }
        }
      } else if (code == kBackgroundRun) {
        c = cols;  // cells are background already
      } else if (code < kSkipRows) {
        const int count = low + 1;
        if (c + count > cols) {
          return Fail(error,
                      Format("grid stream byte %ld: background run of %ld crosses the row end",
                             static_cast<long>(at), count));
        }
        c += count;
        // A gap clears both starting points, so a literal must come before the next repeat or
        // difference.
        reference = kBackgroundLiteral;
        previous = -1;
      } else if (code == kSkipRows) {
        // The rest of this row and all rows below stay background, and the stream ends here.
        ended = true;
        break;
      } else {
        // The skip covers the rest of the current row plus `low` whole rows. At row 4 with low =
        // 3, rows 5 to 7 stay background and the loop's own increment makes row 8 the next one
        // read.
        if (r + low >= rows) {
          return Fail(error, Format("grid stream byte %ld: skips %ld rows past the last row",
                                    static_cast<long>(at), low));
        }
        r += low;
        break;
      }
    }
  }
  *colsOut = cols;
  *rowsOut = rows;
  *cellsOut = std::move(cells);
  *used = pos;
  return true;
}

bool DecodeTemplate(const uint8_t* bytes, size_t length, DecodedTemplate* result,
                    std::string* error) {
  DecodedTemplate t;
  if (bytes == nullptr || length < kHeaderBytes) {
    return Fail(error, Format("template of %ld bytes is shorter than its 7-byte header",
                              static_cast<long>(bytes == nullptr ? 0 : length)));
  }
  t.flags = bytes[0];
  // Flags determine how the bytes after the header are split, so an unknown bit is refused before
  // anything else is read.
  if ((t.flags & ~kKnownFlags) != 0) {
    return Fail(error, Format("unknown flag bits 0x%02lx", t.flags));
  }
  t.hasSpread = (t.flags & kFlagSpreadByte) != 0;
  t.hasSingular = (t.flags & kFlagSingular) != 0;
  t.hasGrid = (t.flags & kFlagGrid) != 0;
  t.quality = bytes[1];
  // Little-endian, 24 bits, 12 per coordinate. Origin (0, 0) is stored with its bias as 0x800800,
  // that is bytes 00 08 80.
  const uint32_t origin = bytes[2] | (bytes[3] << 8) | (static_cast<uint32_t>(bytes[4]) << 16);
  t.originX = OriginX(origin);
  t.originY = OriginY(origin);
  const size_t count = bytes[5] | (bytes[6] << 8);
  const size_t recordBytes = t.hasSpread ? kPointBytes + 1 : kPointBytes;
  size_t pos = kHeaderBytes;
  // Dividing the bytes left avoids a product that could overflow, and checking before the reserve
  // keeps the allocation in proportion to the input. With 29 bytes left and 5-byte records, 5
  // records fit and a count of 6 fails.
  if ((length - pos) / recordBytes < count) {
    return Fail(error,
                Format("%ld minutia records need %ld bytes, %ld present", static_cast<long>(count),
                       static_cast<long>(count * recordBytes), static_cast<long>(length - pos)));
  }
  t.minutiae.reserve(count);
  for (size_t i = 0; i < count; ++i, pos += recordBytes) {
    const PointFields p = UnpackPoint(ReadWord(bytes + pos));
    DecodedMinutia m;
    m.direction = p.direction;
    m.type = p.typeCode;
    // Offsets are unsigned, so no decoded point lies left of or above the origin; EncoderInputFor
    // relies on this.
    m.y = t.originY + p.dy;
    m.x = t.originX + p.dx;
    m.spread = t.hasSpread ? bytes[pos + kPointBytes] : 255;
    t.minutiae.push_back(m);
  }
  if (t.hasSingular) {
    if (pos >= length) return Fail(error, "singular point count missing");
    const size_t singular = bytes[pos++];
    // Singular records are 4 bytes even when the minutia records carry a spread byte.
    if ((length - pos) / kPointBytes < singular) {
      return Fail(error,
                  Format("%ld singular point records need %ld bytes, %ld present",
                         static_cast<long>(singular), static_cast<long>(singular * kPointBytes),
                         static_cast<long>(length - pos)));
    }
    for (size_t i = 0; i < singular; ++i, pos += kPointBytes) {
      const PointFields p = UnpackPoint(ReadWord(bytes + pos));
      DecodedSingular s;
      s.direction = p.direction;
      s.typeCode = p.typeCode;
      s.type = SingularTypeOfCode(s.typeCode);
      s.y = t.originY + p.dy;
      s.x = t.originX + p.dx;
      t.singularPoints.push_back(s);
    }
  }
  if (t.hasGrid) {
    size_t used = 0;
    // The grid has no length field, so the end of its stream is known only from `used`.
    if (!DecodeDirectionGrid(bytes + pos, length - pos, &t.gridCols, &t.gridRows, &t.gridCells,
                             &used, error)) {
      return false;
    }
    pos += used;
  }
  if (pos != length) {
    return Fail(error, Format("%ld bytes follow the end of the template at byte %ld",
                              static_cast<long>(length - pos), static_cast<long>(pos)));
  }
  *result = std::move(t);
  return true;
}

bool EncoderInputFor(const DecodedTemplate& t, FeatureSet* fs, TemplateSettings* settings,
                     std::string* error) {
  const int minutiae = static_cast<int>(t.minutiae.size());
  const int singular = static_cast<int>(t.singularPoints.size());
  // The loops below index the feature set's arrays without further checks, so this test has to
  // come first.
  if (minutiae > kMaxMinutiae || singular > kMaxSingular || t.gridCols > kMaxGridSide ||
      t.gridRows > kMaxGridSide) {
    return Fail(error, "template holds more than a feature set can");
  }
  fs->quality = static_cast<uint8_t>(t.quality);
  fs->minutiaCount = minutiae;
  int minX = 0;
  int minY = 0;
  bool any = false;
  // Tracks the same minimum that EncodeTemplate will compute from these points.
  auto cover = [&](int x, int y) {
    minX = any ? std::min(minX, x) : x;
    minY = any ? std::min(minY, y) : y;
    any = true;
  };
  for (int i = 0; i < minutiae; ++i) {
    const DecodedMinutia& m = t.minutiae[i];
    fs->minutiaX[i] = m.x;
    fs->minutiaY[i] = m.y;
    fs->minutiaDir[i] = m.direction;
    fs->minutiaType[i] = m.type;
    fs->minutiaSpread[i] = m.spread;
    cover(m.x, m.y);
  }
  fs->singularCount = t.hasSingular ? singular : 0;
  for (int i = 0; i < fs->singularCount; ++i) {
    const DecodedSingular& s = t.singularPoints[i];
    fs->singularX[i] = s.x;
    fs->singularY[i] = s.y;
    fs->singularDir[i] = s.direction;
    // Takes the half turns, not the stored code, since the encoder converts them to a code itself.
    fs->singularType[i] = s.type;
    cover(s.x, s.y);
  }
  settings->spreadByte = t.hasSpread ? 1 : 0;
  settings->singular = t.hasSingular ? 1 : 0;
  settings->grid = t.hasGrid ? 1 : 0;
  // Capping at the decoded count makes the encoder stop before a placeholder appended at index
  // `minutiae`, while its position and spread still count.
  settings->maxMinutiae = minutiae;
  settings->maxSingular = singular;
  settings->coresOnly = 0;
  if (t.hasSingular && singular == 0) {
    // The section was written but every point was filtered out: a delta
    // that the cores-only filter drops keeps the section, and sits at the
    // origin so that it moves nothing.
    fs->singularCount = 1;
    fs->singularX[0] = t.originX;
    fs->singularY[0] = t.originY;
    fs->singularDir[0] = 0;
    fs->singularType[0] = -1;
    settings->coresOnly = 1;
    cover(t.originX, t.originY);
  }
  // Without points the encoder's origin is (0, 0). If the stored origin is (10, 20) but the
  // records' minimum is (12, 20), a placeholder at (10, 20) is needed to bring the minimum back.
  const bool originFromRecords =
      any ? (minX == t.originX && minY == t.originY) : (t.originX == 0 && t.originY == 0);
  // The spread flag needs a spread other than 255, which may sit on a
  // minutia past the cap.
  bool spreadShown = !t.hasSpread;
  for (const DecodedMinutia& m : t.minutiae) spreadShown = spreadShown || m.spread != 255;
  if (!originFromRecords || !spreadShown) {
    if (minutiae == kMaxMinutiae) {
      // By now `fs` and `settings` are already partly filled, so their contents count only when
      // the result is true.
      return Fail(error, "origin lies before the records but there is no room for a placeholder");
    }
    fs->minutiaX[minutiae] = t.originX;
    fs->minutiaY[minutiae] = t.originY;
    fs->minutiaDir[minutiae] = 0;
    fs->minutiaType[minutiae] = 0;
    // Any spread other than 255 makes the encoder set the flag; 0 serves when the template had it.
    fs->minutiaSpread[minutiae] = t.hasSpread ? 0 : 255;
    fs->minutiaCount = minutiae + 1;
  }
  fs->grid.cols = t.hasGrid ? t.gridCols : 0;
  fs->grid.rows = t.hasGrid ? t.gridRows : 0;
  // Copied row by row because the decoded cells are packed at gridCols per row, while the feature
  // set's grid is addressed by row.
  for (int r = 0; r < fs->grid.rows; ++r) {
    std::copy_n(t.gridCells.data() + static_cast<size_t>(r) * t.gridCols, t.gridCols,
                fs->grid.cells[r]);
  }
  return true;
}

}  // namespace vamor
