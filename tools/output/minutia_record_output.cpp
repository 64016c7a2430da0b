/*
 * Maps a format name to a code, picks an extraction's bytes by that code, and separately prints a
 * given record as one line of JSON.
 */
#include "output/minutia_record_output.h"

#include <cstdio>

#include "template/minutia_records.h"

namespace vamor_tool {

int OutputFormatCode(const std::string& name) {
  if (name == "template") return 0;
  if (name == "iso") return vamor::kRecordIso;
  if (name == "ansi") return vamor::kRecordAnsi;
  if (name == "xyt") return vamor::kRecordXyt;
  return -1;
}

// Code 0 skips the recordError check, so the template is still handed out when that error is set.
// Any other code indexes e.records, so the caller must turn away -1 first.
bool OutputBytes(int code, const Extraction& e, std::vector<uint8_t>* out, std::string* error) {
  if (code != 0 && !e.recordError.empty()) {
    *error = e.recordError;
    return false;
  }
  *out = code == 0 ? e.templateBytes : e.records[code];
  return true;
}

bool PrintMinutiaRecordJson(const uint8_t* bytes, size_t length, std::string* error) {
  vamor::MinutiaRecord r;
  // Decoding comes before the first printf, so a record that does not parse leaves no partial
  // JSON.
  if (!vamor::DecodeMinutiaRecord(bytes, length, 0, &r, error)) return false;
  std::printf("{\"format\":\"%s\",\"recordLength\":%u,\"trailingBytes\":%d",
              r.format == vamor::kRecordIso ? "iso" : "ansi", r.recordLength, r.trailingBytes);
  if (r.format == vamor::kRecordAnsi) {
    std::printf(",\"productOwner\":%d,\"productType\":%d", r.productOwner, r.productType);
  }
  std::printf(
      ",\"equipment\":%d,\"width\":%d,\"height\":%d,\"xResolution\":%d,\"yResolution\":%d"
      ",\"views\":%d,\"fingerPosition\":%d,\"viewNumber\":%d,\"impressionType\":%d"
      ",\"fingerQuality\":%d,\"minutiae\":[",
      r.equipment, r.imageWidth, r.imageHeight, r.xResolution, r.yResolution, r.viewCount,
      r.fingerPosition, r.viewNumber, r.impressionType, r.fingerQuality);
  // The comma precedes each minutia but the first; no minutiae give [].
  for (size_t i = 0; i < r.minutiae.size(); ++i) {
    const auto& m = r.minutiae[i];
    std::printf("%s{\"type\":%d,\"x\":%d,\"y\":%d,\"angle\":%d,\"quality\":%d}", i ? "," : "",
                m.type, m.x, m.y, m.angle, m.quality);
  }
  std::printf("],\"extendedDataLength\":%d}\n", r.extendedDataLength);
  // A failed printf does not change this result; FlushStdout finds it in the stream's error flag.
  return true;
}

}  // namespace vamor_tool
