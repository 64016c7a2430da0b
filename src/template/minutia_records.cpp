/*
 * Converts extracted minutiae to standard record bytes or text lines and parses the binary records
 * back. On the way out, RecordFits is asked first, then RecordFromFeatures maps coordinates,
 * angles and qualities into record units and EncodeMinutiaRecord lays out the bytes;
 * FormatXytRecord goes straight from features to text. On the way in, DecodeMinutiaRecord checks
 * the identifier and version and chooses a layout, and DecodeAs walks the record with a bounds
 * check ahead of its reads. Multi-byte numbers are stored high byte first in both directions.
 */
#include "template/minutia_records.h"

#include <cstdio>
#include <cstring>

namespace vamor {
namespace {

// The first four bytes are the identifier and the last four the version; the decoder compares them
// separately to report which one is wrong.
constexpr uint8_t kMagic[8] = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
// Both header sizes include the 8 bytes of kMagic and 12 bytes of image fields: ISO adds a 4-byte
// length, ANSI a 2-byte length and 4 product bytes.
constexpr size_t kIsoHeaderBytes = 24;
constexpr size_t kAnsiHeaderBytes = 26;  // with the two-byte length form
constexpr size_t kViewHeaderBytes = 4;
constexpr size_t kMinutiaBytes = 6;
constexpr int kIsoAnglesPerTurn = 256;
constexpr int kAnsiAnglesPerTurn = 180;
constexpr int kDirectionsPerTurn = 240;
constexpr int kMaxScore = 120;

void Put16(std::vector<uint8_t>* out, int value) {
  out->push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
  out->push_back(static_cast<uint8_t>(value & 0xFF));
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
  Put16(out, static_cast<int>(value >> 16));
  Put16(out, static_cast<int>(value & 0xFFFF));
}

// Overwrites four bytes already in the vector, for a length known only once the record is
// complete.
void Set32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// Reads without a bounds check; callers make sure the bytes are there.
int Get16(const uint8_t* p) {
  return (p[0] << 8) | p[1];
}

uint32_t Get32(const uint8_t* p) {
  return (static_cast<uint32_t>(Get16(p)) << 16) | static_cast<uint32_t>(Get16(p + 2));
}

// The result is false in every case, so a parser can report and return in one statement. A null
// error drops the message.
bool Fail(std::string* error, const char* what, size_t offset) {
  if (error != nullptr) {
    char text[160];
    std::snprintf(text, sizeof text, "%s (byte %zu)", what, offset);
    *error = text;
  }
  return false;
}

// Source pixel of a 500 dpi coordinate: the one the resampling copied it from.
int ToImage(int coordinate, int imageSide, int side) {
  // Without a usable side the coordinate passes through unscaled. The product is taken in 64 bits
  // because two 16-bit sides multiplied can exceed an int. The division truncates: 7 * 300 / 375
  // gives 5.
  if (side <= 0) return coordinate;
  return static_cast<int>(static_cast<int64_t>(coordinate) * imageSide / side);
}

// Parses one fixed layout into a local record and assigns *out only on success, so a failed
// attempt leaves the caller's record untouched for the next one.
bool DecodeAs(const uint8_t* bytes, size_t length, int format, MinutiaRecord* out,
              std::string* error) {
  MinutiaRecord r;
  r.format = format;
  size_t at = 8;
  if (format == kRecordIso) {
    if (length < kIsoHeaderBytes) return Fail(error, "shorter than the record header", length);
    r.recordLength = Get32(bytes + at);
    at += 4;
  } else {
    if (length < kAnsiHeaderBytes) return Fail(error, "shorter than the record header", length);
    r.recordLength = static_cast<uint32_t>(Get16(bytes + at));
    at += 2;
    // A zero in the two-byte field means that the real length follows in four bytes, which moves
    // the later fields and makes the header 30 bytes.
    if (r.recordLength == 0) {
      if (length < kAnsiHeaderBytes + 4) return Fail(error, "shorter than the record header", at);
      r.recordLength = Get32(bytes + at);
      at += 4;
    }
    r.productOwner = Get16(bytes + at);
    r.productType = Get16(bytes + at + 2);
    at += 4;
  }
  // Together with the next check this keeps the 12 image bytes inside both the record and the
  // data. It also establishes at <= end, which each later step preserves; the unsigned end - at
  // would wrap otherwise.
  if (r.recordLength < at + 12) return Fail(error, "record length below its header", 8);
  if (r.recordLength > length) return Fail(error, "record length beyond the data", 8);
  r.trailingBytes = static_cast<int>(length - r.recordLength);
  const size_t end = r.recordLength;
  r.equipment = Get16(bytes + at);
  r.imageWidth = Get16(bytes + at + 2);
  r.imageHeight = Get16(bytes + at + 4);
  r.xResolution = Get16(bytes + at + 6);
  r.yResolution = Get16(bytes + at + 8);
  r.viewCount = bytes[at + 10];
  at += 12;  // the reserved byte included
  if (r.viewCount == 0) return Fail(error, "no finger view", at - 2);
  // Later views are checked as strictly as the first, but only the first view's fields and
  // minutiae are kept.
  for (int view = 0; view < r.viewCount; ++view) {
    if (end - at < kViewHeaderBytes) return Fail(error, "finger view header cut short", at);
    const int count = bytes[at + 3];
    if (view == 0) {
      r.fingerPosition = bytes[at];
      r.viewNumber = bytes[at + 1] >> 4;
      r.impressionType = bytes[at + 1] & 0x0F;
      r.fingerQuality = bytes[at + 2];
    }
    at += kViewHeaderBytes;
    // Whole minutiae that still fit: with 20 bytes left there is room for 3, so a count of 4
    // fails.
    if ((end - at) / kMinutiaBytes < static_cast<size_t>(count)) {
      return Fail(error, "minutiae run past the record length", at);
    }
    for (int i = 0; i < count; ++i, at += kMinutiaBytes) {
      const uint8_t* p = bytes + at;
      const int angle = p[4];
      // ANSI angles run 0..179, while an ISO angle may use the full byte. When the format is being
      // detected, this also helps to turn down ISO data read as ANSI.
      if (format == kRecordAnsi && angle >= kAnsiAnglesPerTurn) {
        return Fail(error, "minutia angle above 179", at + 4);
      }
      if (p[5] > 100) return Fail(error, "minutia quality above 100", at + 5);
      if (view == 0) {
        // The top two bits of the first word are the type and the low 14 the x coordinate: 0x4064
        // is type 1 at x 100. The top two bits of the y word are dropped.
        r.minutiae.push_back(RecordMinutia{p[0] >> 6, Get16(p) & kMaxRecordCoordinate,
                                           Get16(p + 2) & kMaxRecordCoordinate, angle, p[5]});
      }
    }
    if (end - at < 2) return Fail(error, "extended data length missing", at);
    const int extended = Get16(bytes + at);
    at += 2;
    if (end - at < static_cast<size_t>(extended)) {
      return Fail(error, "extended data runs past the record length", at - 2);
    }
    // Each extended data block: type (2 bytes), length of the whole block
    // (2 bytes, these four included), data.
    for (size_t block = at; block < at + extended;) {
      if (at + extended - block < 4) return Fail(error, "extended data block cut short", block);
      const int blockLength = Get16(bytes + block + 2);
      // The lower limit of 4 guarantees that the loop advances; a length of 0 would repeat the
      // same block forever. The upper limit makes the blocks end exactly where the extended data
      // does.
      if (blockLength < 4 || static_cast<size_t>(blockLength) > at + extended - block) {
        return Fail(error, "extended data block length out of range", block + 2);
      }
      block += blockLength;
    }
    if (view == 0) r.extendedDataLength = extended;
    at += extended;
  }
  // The views must use up the stated length exactly, which also exposes a record read in the wrong
  // layout.
  if (at != end) return Fail(error, "bytes left inside the record length", at);
  *out = std::move(r);
  return true;
}

}  // namespace

// One inch is 2.54 cm, so this is dpi * 100 / 254 with half the divisor added for rounding: 500
// dpi gives 197.
int PixelsPerCentimetre(int dpi) {
  return (dpi * 100 + 127) / 254;
}

// Mirrors the direction, then scales it with rounding: direction 60 becomes 180, which is 192 of
// 256 units. The final remainder handles rounding up to a full turn, as with 239 at 120 units per
// turn, which gives 120 and wraps to 0.
int CounterClockwiseAngle(int direction, int unitsPerTurn) {
  const int ccw = (kDirectionsPerTurn - direction % kDirectionsPerTurn) % kDirectionsPerTurn;
  return ((ccw * unitsPerTurn + kDirectionsPerTurn / 2) / kDirectionsPerTurn) % unitsPerTurn;
}

// Spread 0 gives 100, 128 gives 51 and 255 gives 1. The result never reaches 0, the value that
// means not reported.
int MinutiaQualityFromSpread(int spread) {
  if (spread < 0) spread = 0;
  if (spread > 255) spread = 255;
  return 100 - spread * 99 / 255;
}

// Writes *error only on failure, and then it must not be null. If both images are too large, the
// message names the caller's image.
bool RecordFrameFits(const RecordFrame& frame, std::string* error) {
  constexpr int kMaxSide = 65535;
  const auto fits = [](int side) { return side >= 0 && side <= kMaxSide; };
  if (fits(frame.imageWidth) && fits(frame.imageHeight) && fits(frame.width) &&
      fits(frame.height)) {
    return true;
  }
  const bool image = !fits(frame.imageWidth) || !fits(frame.imageHeight);
  *error = std::string("a minutia record holds each side in 16 bits, at most 65535 pixels; ") +
           (image ? "the image is " + std::to_string(frame.imageWidth) + "x" +
                        std::to_string(frame.imageHeight)
                  : "at 500 dpi the image is " + std::to_string(frame.width) + "x" +
                        std::to_string(frame.height));
  return false;
}

bool RecordFits(const FeatureSet& features, const RecordFrame& frame, int format,
                std::string* error) {
  if (!RecordFrameFits(frame, error)) return false;
  // Only the binary formats have 14-bit coordinates, so for other formats the frame check is
  // enough.
  if (format != kRecordIso && format != kRecordAnsi) return true;
  const int count =
      features.minutiaCount < kMaxRecordMinutiae ? features.minutiaCount : kMaxRecordMinutiae;
  const auto fits = [](int c) { return c >= 0 && c <= kMaxRecordCoordinate; };
  for (int i = 0; i < count; ++i) {
    // The same mapping as in RecordFromFeatures, so the values tested are the ones that will be
    // written.
    const int x = ToImage(features.minutiaX[i], frame.imageWidth, frame.width);
    const int y = ToImage(features.minutiaY[i], frame.imageHeight, frame.height);
    if (fits(x) && fits(y)) continue;
    *error = "a minutia record holds each coordinate in 14 bits, 0 to " +
             std::to_string(kMaxRecordCoordinate) + "; minutia " + std::to_string(i) +
             " (counting from 0) is at x " + std::to_string(x) + ", y " + std::to_string(y) +
             " of the image";
    return false;
  }
  return true;
}

MinutiaRecord RecordFromFeatures(const FeatureSet& features, const RecordFrame& frame, int format) {
  MinutiaRecord r;
  r.format = format;
  r.imageWidth = frame.imageWidth;
  r.imageHeight = frame.imageHeight;
  r.xResolution = PixelsPerCentimetre(frame.dpi);
  r.yResolution = r.xResolution;
  // Scales 0..120 to 0..100 with rounding: 50 becomes 42.
  r.fingerQuality = (features.quality * 100 + kMaxScore / 2) / kMaxScore;
  const int perTurn = format == kRecordAnsi ? kAnsiAnglesPerTurn : kIsoAnglesPerTurn;
  for (int i = 0; i < features.minutiaCount; ++i) {
    // Minutiae past the limit are dropped in extraction order, matching the ones RecordFits leaves
    // unchecked.
    if (static_cast<int>(r.minutiae.size()) == kMaxRecordMinutiae) break;
    const int x = ToImage(features.minutiaX[i], frame.imageWidth, frame.width);
    const int y = ToImage(features.minutiaY[i], frame.imageHeight, frame.height);
    // Type 1 becomes 2, a bifurcation; any other type is written as 1, a ridge ending.
    r.minutiae.push_back(RecordMinutia{features.minutiaType[i] == 1 ? 2 : 1, x, y,
                                       CounterClockwiseAngle(features.minutiaDir[i], perTurn),
                                       MinutiaQualityFromSpread(features.minutiaSpread[i])});
  }
  return r;
}

// Writes a single view whatever viewCount says, and no extended data. The length field is reserved
// first and filled in at the end.
std::vector<uint8_t> EncodeMinutiaRecord(const MinutiaRecord& record) {
  std::vector<uint8_t> out(kMagic, kMagic + sizeof kMagic);
  const size_t lengthAt = out.size();
  if (record.format == kRecordAnsi) {
    Put16(&out, 0);  // set below
    Put16(&out, record.productOwner);
    Put16(&out, record.productType);
  } else {
    Put32(&out, 0);
  }
  Put16(&out, record.equipment);
  Put16(&out, record.imageWidth);
  Put16(&out, record.imageHeight);
  Put16(&out, record.xResolution);
  Put16(&out, record.yResolution);
  out.push_back(1);  // one finger view
  out.push_back(0);  // reserved
  out.push_back(static_cast<uint8_t>(record.fingerPosition));
  out.push_back(
      static_cast<uint8_t>(((record.viewNumber & 0x0F) << 4) | (record.impressionType & 0x0F)));
  out.push_back(static_cast<uint8_t>(record.fingerQuality));
  const size_t count = record.minutiae.size() < static_cast<size_t>(kMaxRecordMinutiae)
                           ? record.minutiae.size()
                           : static_cast<size_t>(kMaxRecordMinutiae);
  out.push_back(static_cast<uint8_t>(count));
  for (size_t i = 0; i < count; ++i) {
    const RecordMinutia& m = record.minutiae[i];
    // Type 2 at x 100 becomes 0x8064. The mask keeps a large x out of the type bits but wraps it,
    // so 16384 would be stored as 0; hence the range check in RecordFits beforehand.
    Put16(&out, ((m.type & 3) << 14) | (m.x & kMaxRecordCoordinate));
    Put16(&out, m.y & kMaxRecordCoordinate);
    out.push_back(static_cast<uint8_t>(m.angle));
    out.push_back(static_cast<uint8_t>(m.quality));
  }
  Put16(&out, 0);  // no extended data
  // The largest ANSI record is 26 + 4 + 255 * 6 + 2 = 1562 bytes.
  if (record.format == kRecordAnsi) {
    // A record this size always fits the two-byte length form.
    out[lengthAt] = static_cast<uint8_t>(out.size() >> 8);
    out[lengthAt + 1] = static_cast<uint8_t>(out.size() & 0xFF);
  } else {
    Set32(&out, lengthAt, static_cast<uint32_t>(out.size()));
  }
  return out;
}

std::string FormatXytRecord(const FeatureSet& features, const RecordFrame& frame) {
  std::string text;
  // Four ints of up to 11 characters, three spaces, the newline and the terminator need 49 bytes,
  // so no line is cut.
  char line[64];
  // The 255 limit of the binary records does not apply here; every minutia gets a line. Adding 120
  // is half a turn, so direction 0 is written as 180 degrees.
  for (int i = 0; i < features.minutiaCount; ++i) {
    const int x = ToImage(features.minutiaX[i], frame.imageWidth, frame.width);
    const int y = ToImage(features.minutiaY[i], frame.imageHeight, frame.height);
    // Rows counted up from the bottom edge (height - row), and the angle of
    // the opposite direction, the frame of NBIS's xyt files.
    std::snprintf(line, sizeof line, "%d %d %d %d\n", x, frame.imageHeight - y,
                  CounterClockwiseAngle((features.minutiaDir[i] + 120) % 240, 360),
                  MinutiaQualityFromSpread(features.minutiaSpread[i]));
    text += line;
  }
  return text;
}

// Tests the identifier alone, so a record with another version or a damaged body still passes.
bool LooksLikeMinutiaRecord(const uint8_t* bytes, size_t length) {
  return bytes != nullptr && length >= 4 && std::memcmp(bytes, kMagic, 4) == 0;
}

bool DecodeMinutiaRecord(const uint8_t* bytes, size_t length, int format, MinutiaRecord* record,
                         std::string* error) {
  if (bytes == nullptr || length < 4 || std::memcmp(bytes, kMagic, 4) != 0) {
    return Fail(error, "not a finger minutia record: no \"FMR\" identifier", 0);
  }
  // The identifier without its version is a record cut short.
  if (length < sizeof kMagic) return Fail(error, "shorter than the record header", length);
  if (std::memcmp(bytes + 4, kMagic + 4, 4) != 0) {
    return Fail(error, "version is not \" 20\"", 4);
  }
  // A stated format is taken at its word, with no second attempt. Any other value starts the
  // detection below.
  if (format == kRecordIso || format == kRecordAnsi) {
    return DecodeAs(bytes, length, format, record, error);
  }
  // Both layouts start alike. A non-zero first length half is the ANSI
  // two-byte form (an ISO record would have to exceed 64 KiB); otherwise
  // try ISO first, then the ANSI six-byte form.
  const bool ansiFirst = length >= 10 && Get16(bytes + 8) != 0;
  const int first = ansiFirst ? kRecordAnsi : kRecordIso;
  const int second = ansiFirst ? kRecordIso : kRecordAnsi;
  if (DecodeAs(bytes, length, first, record, error)) return true;
  // The second attempt runs without an error target, so if both fail the caller gets the message
  // for the likelier layout. *error is meaningful only when the result is false.
  std::string firstError = error != nullptr ? *error : std::string();
  if (DecodeAs(bytes, length, second, record, nullptr)) return true;
  if (error != nullptr) {
    *error = std::string(first == kRecordIso ? "as ISO: " : "as ANSI: ") + firstError;
  }
  return false;
}

}  // namespace vamor
