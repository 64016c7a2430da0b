// Reading the prints of compare and identify from files of every kind.
#include "commands/compared_prints.h"

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "image_formats.h"
#include "image_reader.h"
#include "template/minutia_records.h"
#include "template/template_decoder.h"

namespace vamor_tool {
namespace {

// Templates and minutia records are a few kilobytes; xyt text of 1024
// minutiae some 20; images are read up to the readers' own limit.
constexpr int64_t kMaxPrintFileBytes = kMaxFileBytes;

bool Prepared(int status, std::string* error) {
  if (status == vamor::kMatchOk) return true;
  *error = vamor::MatchStatusMessage(status);
  return false;
}

bool FromImage(const std::vector<uint8_t>& bytes, const ExtractionSettings& settings,
               vamor::ExtractContext* context, ComparedPrint* out, std::string* error) {
  // The decode reserves what the extraction will hold besides the image;
  // the image, and with it the reservation, ends with this call.
  const ResolutionRule rule = RuleOf(settings);
  const ExtractionWork work = ExtractionWork::kFull;
  GreyImage image;
  if (!DecodeImage(bytes.data(), bytes.size(), &image, error, ExtractionLimits(&rule, &work))) {
    return false;
  }
  Extraction e;
  if (!RunExtraction(image, ResolveDpi(settings, image), context, ExtractionRequest(), &e, error)) {
    return false;
  }
  out->kind = "image";
  if (e.features->minutiaCount == 0) {
    *error = "no minutiae found in the image to compare";
    return false;
  }
  return Prepared(vamor::PrepareMatchTemplate(*e.features, &out->match), error);
}

bool FromTemplate(const std::vector<uint8_t>& bytes, ComparedPrint* out, std::string* error) {
  vamor::DecodedTemplate t;
  std::string cause;
  if (!vamor::DecodeTemplate(bytes.data(), bytes.size(), &t, &cause)) {
    *error =
        "not an image, a template, a minutia record or an xyt file (as a template: " + cause + ")";
    return false;
  }
  out->kind = "template";
  std::vector<vamor::MatchMinutia> m;
  for (const vamor::DecodedMinutia& d : t.minutiae) m.push_back({d.x, d.y, d.direction, d.type});
  if (m.empty()) {
    *error = "the template holds no minutiae to compare";
    return false;
  }
  const bool grid = t.hasGrid && t.gridCols > 0 && t.gridRows > 0;
  return Prepared(vamor::PrepareMatchTemplate(m.data(), static_cast<int>(m.size()),
                                              grid ? t.gridCells.data() : nullptr, t.gridCols,
                                              t.gridRows, t.gridCols, &out->match),
                  error);
}

// a * 500 / dpi rounded, for a coordinate of a record at `dpi`.
int To500Dpi(int value, int ppcm) {
  if (ppcm <= 0) return value;
  // dpi = ppcm * 2.54: value * 500 / dpi = value * 50000 / (ppcm * 254).
  const int64_t den = int64_t{ppcm} * 254;
  return static_cast<int>((int64_t{value} * 100000 + den) / (2 * den));
}

bool FromRecord(const std::vector<uint8_t>& bytes, ComparedPrint* out, std::string* error) {
  vamor::MinutiaRecord r;
  std::string cause;
  if (!vamor::DecodeMinutiaRecord(bytes.data(), bytes.size(), 0, &r, &cause)) {
    *error = "a finger minutia record that cannot be read (" + cause +
             "; ISO/IEC 19794-2:2005 and ANSI INCITS 378-2004 records are read)";
    return false;
  }
  out->kind = r.format == vamor::kRecordIso ? "iso" : "ansi";
  // Angles count counter-clockwise on the image (y down) in 256 (ISO) or
  // 180 (ANSI) units a turn; ours clockwise in 240.
  const int perTurn = r.format == vamor::kRecordIso ? 256 : 180;
  std::vector<vamor::MatchMinutia> m;
  for (const vamor::RecordMinutia& p : r.minutiae) {
    const int ccw = ((p.angle % perTurn) + perTurn) % perTurn;
    const int direction = ((perTurn - ccw) * 480 + perTurn) / (2 * perTurn) % 240;
    const int type = p.type == 1 ? 0 : p.type == 2 ? 1 : 2;
    m.push_back({To500Dpi(p.x, r.xResolution), To500Dpi(p.y, r.yResolution), direction, type});
  }
  if (m.empty()) {
    *error = "the minutia record holds no minutiae to compare";
    return false;
  }
  return Prepared(vamor::PrepareMatchTemplate(m.data(), static_cast<int>(m.size()), nullptr, 0, 0,
                                              0, &out->match),
                  error);
}

// xyt text states no resolution: its pixels are taken at --dpi when given,
// else at --default-dpi (500), and brought to 500 dpi.
bool FromXyt(const std::vector<uint8_t>& bytes, const ExtractionSettings& settings,
             ComparedPrint* out, std::string* error) {
  std::vector<vamor::MatchMinutia> m;
  if (!ParseXytMinutiae(std::string(bytes.begin(), bytes.end()), &m, error)) return false;
  out->kind = "xyt";
  if (m.empty()) {
    *error = "the xyt file holds no minutiae to compare";
    return false;
  }
  const int64_t dpi = settings.dpi > 0 ? settings.dpi : settings.defaultDpi;
  if (dpi != 500 && dpi > 0) {
    for (vamor::MatchMinutia& p : m) {
      p.x = static_cast<int>((int64_t{p.x} * 1000 + dpi) / (2 * dpi));
      p.y = static_cast<int>((int64_t{p.y} * 1000 + dpi) / (2 * dpi));
    }
  }
  return Prepared(vamor::PrepareMatchTemplate(m.data(), static_cast<int>(m.size()), nullptr, 0, 0,
                                              0, &out->match),
                  error);
}

// The print a file holds, by its content (an image, a minutia record, xyt
// text or a template).
bool PrintFromBytes(const std::string& path, const std::vector<uint8_t>& bytes,
                    const ExtractionSettings& settings, vamor::ExtractContext* context,
                    ComparedPrint* out, std::string* error) {
  if (bytes.empty()) {
    *error = "an empty file";
    return false;
  }
  if (DetectImageFormat(bytes.data(), bytes.size()) != ImageFormat::kUnknown) {
    return FromImage(bytes, settings, context, out, error);
  }
  if (vamor::LooksLikeMinutiaRecord(bytes.data(), bytes.size())) {
    return FromRecord(bytes, out, error);
  }
  // A file named .xyt is read as xyt whatever it holds, so that its faults
  // are named by line; other text is recognised by its characters.
  const bool xytName = path.size() > 4 && (path.compare(path.size() - 4, 4, ".xyt") == 0 ||
                                           path.compare(path.size() - 4, 4, ".XYT") == 0);
  if (xytName || LooksLikeXyt(bytes)) return FromXyt(bytes, settings, out, error);
  return FromTemplate(bytes, out, error);
}

}  // namespace

bool LoadComparedPrint(const std::string& path, const ExtractionSettings& settings,
                       vamor::ExtractContext* context, ComparedPrint* out, std::string* error) {
  // The file's bytes count against the readers' budget while the print is
  // made from them, so that workers loading large files at once stay within it.
  std::vector<uint8_t> bytes;
  return ReadFileInBudget(path, kMaxPrintFileBytes, &bytes, error, [&](std::string* cause) {
    return PrintFromBytes(path, bytes, settings, context, out, cause);
  });
}

bool LooksLikeXyt(const std::vector<uint8_t>& bytes) {
  bool digit = false;
  for (uint8_t c : bytes) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '-' && c != '+') {
      return false;
    }
  }
  return digit;
}

bool ParseXytMinutiae(const std::string& text, std::vector<vamor::MatchMinutia>* minutiae,
                      std::string* error) {
  struct Line {
    long x, y, theta;
  };
  std::vector<Line> lines;
  std::istringstream in(text);
  std::string line;
  long maxY = 0;
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream fields(line);
    std::vector<long> values;
    std::string field;
    bool bad = false;
    while (fields >> field) {
      char* end = nullptr;
      long v = std::strtol(field.c_str(), &end, 10);
      if (*end != '\0' || field.size() > 9) bad = true;
      values.push_back(v);
    }
    if (values.empty() && !bad) continue;
    if (bad || values.size() < 3 || values.size() > 4) {
      *error = "line " + std::to_string(number) + " of the xyt file is not \"x y theta [quality]\"";
      return false;
    }
    if (values[0] < 0 || values[1] < 0 || values[0] > 65535 || values[1] > 65535) {
      *error = "line " + std::to_string(number) + " of the xyt file: x and y must be 0..65535";
      return false;
    }
    lines.push_back({values[0], values[1], values[2]});
    if (values[1] > maxY) maxY = values[1];
  }
  if (lines.size() > static_cast<size_t>(vamor::kMatchMaxMinutiae)) {
    *error =
        "the xyt file holds more than " + std::to_string(vamor::kMatchMaxMinutiae) + " minutiae";
    return false;
  }
  minutiae->clear();
  for (const Line& p : lines) {
    // theta degrees to 1.5 degree steps, rounded; the opposite direction,
    // mirrored from y up to y down: ours = (120 - steps) mod 240.
    const long degrees = ((p.theta % 360) + 360) % 360;
    const int steps = static_cast<int>((degrees * 2 + 1) / 3) % 240;
    const int direction = ((120 - steps) % 240 + 240) % 240;
    minutiae->push_back({static_cast<int>(p.x), static_cast<int>(maxY - p.y), direction, 2});
  }
  return true;
}

}  // namespace vamor_tool
