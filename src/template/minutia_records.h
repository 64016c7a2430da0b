// Standard finger minutia records: the minutiae of an extraction written in
// the two common binary layouts (the international one with a 24-byte header
// and the American one with a 26-byte header and a product identifier) or as
// plain "x y theta quality" text, and the binary layouts read back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/feature_set.h"

namespace vamor {

enum MinutiaRecordFormat { kRecordIso = 1, kRecordAnsi = 2, kRecordXyt = 3 };

// Binary records hold at most 255 minutiae per finger view.
constexpr int kMaxRecordMinutiae = 255;
// Coordinates are 14-bit fields.
constexpr int kMaxRecordCoordinate = (1 << 14) - 1;

struct RecordMinutia {
  int type;  // 1 ridge ending, 2 bifurcation, 0 other (the stored 2 bits)
  int x;
  int y;
  int angle;    // stored units: 256 per turn (ISO) or 180 per turn (ANSI)
  int quality;  // 0..100, 0 not reported
};

struct MinutiaRecord {
  int format = kRecordIso;
  uint32_t recordLength = 0;
  int trailingBytes = 0;
  int productOwner = 0;  // ANSI only
  int productType = 0;
  int equipment = 0;
  int imageWidth = 0;
  int imageHeight = 0;
  int xResolution = 0;  // pixels per centimetre
  int yResolution = 0;
  int viewCount = 1;
  int fingerPosition = 0;
  int viewNumber = 0;
  int impressionType = 0;
  int fingerQuality = 0;
  std::vector<RecordMinutia> minutiae;  // of the first view
  int extendedDataLength = 0;           // of the first view
};

// Where the features of one extraction came from: the caller's image and
// the 500 dpi image the feature coordinates refer to.
struct RecordFrame {
  int imageWidth;
  int imageHeight;
  int dpi;
  int width;
  int height;
};

// Whether every record can state `frame`: the records hold each side of
// the caller's image and of the 500 dpi image in 16 bits (0..65535). False
// with the cause in *error, naming the size and the limit.
bool RecordFrameFits(const RecordFrame& frame, std::string* error);

// Whether the record of `features` in `format` can be written: the frame
// fits (RecordFrameFits) and, for the binary formats, every minutia the
// record carries (the first 255) lies at 0..16383 on both axes of the
// caller's image, the range of the 14-bit coordinate fields. False with the
// cause in *error, naming the frame's size or the minutia, its place and
// the limit. Every front end asks this before it writes a record.
bool RecordFits(const FeatureSet& features, const RecordFrame& frame, int format,
                std::string* error);

// Pixels per centimetre of `dpi`, rounded.
int PixelsPerCentimetre(int dpi);
// Counter-clockwise angle of a direction 0..239 (clockwise in image
// coordinates, y down) in units of `unitsPerTurn`, rounded.
int CounterClockwiseAngle(int direction, int unitsPerTurn);
// Record quality 1..100 of a minutia from its orientation spread 0..255.
int MinutiaQualityFromSpread(int spread);

// The record of `features` in `format` (kRecordIso or kRecordAnsi), in the
// caller's pixel frame: at most 255 minutiae, in extraction order. Their
// coordinates must fit the 14-bit fields (RecordFits).
MinutiaRecord RecordFromFeatures(const FeatureSet& features, const RecordFrame& frame, int format);

// The bytes of a binary record (recordLength and trailingBytes are ignored
// and recomputed).
std::vector<uint8_t> EncodeMinutiaRecord(const MinutiaRecord& record);

// The "x y theta quality" lines in the frame of NBIS's xyt files: x the
// column of the caller's image, y = image height - row (y grows upwards from
// the bottom edge), theta in degrees 0..359 counter-clockwise from growing x
// of the direction opposite to the minutia's (for a ridge ending: out of the
// ending, away from its ridge).
std::string FormatXytRecord(const FeatureSet& features, const RecordFrame& frame);

// Parses a binary record; `format` 0 tells ISO from ANSI by the header.
// Bytes after the stated record length are counted in trailingBytes. False
// with *error naming the offset where the record stops making sense.
bool DecodeMinutiaRecord(const uint8_t* bytes, size_t length, int format, MinutiaRecord* record,
                         std::string* error);

// True when the bytes start like a finger minutia record ("FMR\0").
bool LooksLikeMinutiaRecord(const uint8_t* bytes, size_t length);

}  // namespace vamor
