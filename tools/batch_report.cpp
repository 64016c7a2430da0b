/*
 * Turns score rows into text and leaves the writing to the caller. For a table, TableFileWidth
 * comes first, and its result goes to FormatHeader and to each FormatRow so that the columns line
 * up; the other formats ignore the width. FormatSummary needs the whole set of rows, because it
 * scales the histogram to the fullest band. The functions keep no state between calls.
 */
#include "batch_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "extraction_run.h"

namespace vamor_tool {
namespace {

// Score bands of the histogram: 0-19, 20-39, ..., 100-120.
constexpr int kBands = 6;
constexpr int kBarWidth = 40;
// Shorter names could not be told apart.
constexpr size_t kMinFileColumn = 20;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // Text beyond 511 characters is cut off here, so file names and error messages, which can be
  // long, are joined on outside Format.
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A file name fitted to the column: a longer one keeps its end, which names
// the file, behind "...".
std::string FileCell(const std::string& file, size_t width) {
  // Widths count bytes. With a width of 20, a name of 25 becomes "..." and its last 17 bytes,
  // again 20; the width must be at least 3 for the subtraction to hold.
  if (file.size() <= width) return Padded(file, width);
  return "..." + file.substr(file.size() - (width - 3));
}

}  // namespace

std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char ch : text) {
    // A quote inside a quoted field is doubled: a"b becomes "a""b".
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

size_t TableFileWidth(const std::vector<std::string>& files, size_t limit) {
  size_t width = 4;  // "FILE"
  for (const std::string& f : files) width = std::max(width, f.size());
  // A limit below 20 is raised to 20, but short names still give a narrow column: with a limit of
  // 10, a longest name of 30 gives 20 and one of 12 gives 12.
  return std::min(width, std::max(limit, kMinFileColumn));
}

std::string FormatHeader(OutputFormat format, size_t fileWidth) {
  switch (format) {
    case OutputFormat::kTable:
      return Padded("FILE", fileWidth) + "  QUALITY  FG%  DISORDER  MINUTIAE   DPI\n";
    case OutputFormat::kCsv:
      return "file,quality,foregroundPercent,disorderScore,minutiae,dpi,error\n";
    default:
      return "";
  }
}

std::string FormatRow(OutputFormat format, const ScoreRow& row, size_t fileWidth) {
  const std::string minutiae = row.minutiae >= 0 ? std::to_string(row.minutiae) : "";
  const std::string dpi = row.dpi > 0 ? std::to_string(row.dpi) : "";
  switch (format) {
    case OutputFormat::kPlain:
      return row.ok() ? row.file + "\t" + std::to_string(row.quality) + "\n" : "";
    case OutputFormat::kTable:
      if (!row.ok()) return FileCell(row.file, fileWidth) + "  error: " + row.error + "\n";
      return FileCell(row.file, fileWidth) + Format("  %7d  %3d  %8d  %8s  %4s\n", row.quality,
                                                    row.foregroundPercent, row.disorderScore,
                                                    minutiae.c_str(), dpi.c_str());
    case OutputFormat::kCsv:
      // The five commas leave quality, foreground, disorder and minutiae empty and put dpi in its
      // own column, so a failed row has the same seven fields as a scored one.
      if (!row.ok()) return CsvField(row.file) + ",,,,," + dpi + "," + CsvField(row.error) + "\n";
      return CsvField(row.file) +
             Format(",%d,%d,%d,", row.quality, row.foregroundPercent, row.disorderScore) +
             minutiae + "," + dpi + ",\n";
    case OutputFormat::kJsonl: {
      std::string out = "{\"file\":" + JsonString(row.file);
      if (!row.ok()) {
        if (row.dpi > 0) out += Format(",\"dpi\":%d,\"dpiSource\":\"%s\"", row.dpi, row.dpiSource);
        return out + ",\"error\":" + JsonString(row.error) + "}\n";
      }
      out += Format(",\"quality\":%d,\"foregroundPercent\":%d,\"disorderScore\":%d", row.quality,
                    row.foregroundPercent, row.disorderScore);
      if (row.minutiae >= 0) out += Format(",\"minutiae\":%d", row.minutiae);
      out += Format(",\"passed\":%s,\"dpi\":%d,\"dpiSource\":\"%s\"", row.passed ? "true" : "false",
                    row.dpi, row.dpiSource);
      out += Format(",\"format\":\"%s\",\"width\":%d,\"height\":%d}\n", row.format, row.width,
                    row.height);
      return out;
    }
  }
  return "";
}

std::string FormatSummary(const std::vector<ScoreRow>& rows) {
  // The minimum starts at the top of the score range and the maximum at the bottom, so the first
  // scored row replaces both.
  int scored = 0, failed = 0, low = 120, high = 0;
  long total = 0;
  int bands[kBands] = {};
  for (const ScoreRow& r : rows) {
    if (!r.ok()) {
      ++failed;
      continue;
    }
    ++scored;
    total += r.quality;
    low = std::min(low, r.quality);
    high = std::max(high, r.quality);
    // A score of 119 gives 119 / 20 = 5, the last band; 120 would give 6, one past the array, and
    // is held at 5.
    ++bands[std::min(r.quality / 20, kBands - 1)];
  }
  std::string out = Format("%d file%s scored, %d failed", scored, scored == 1 ? "" : "s", failed);
  // Leaving here keeps the mean from dividing by zero, and ensures that the fullest band below
  // holds at least one file.
  if (scored == 0) return out + "\n";
  out += Format("; quality mean %.1f, min %d, max %d\n", static_cast<double>(total) / scored, low,
                high);
  // The fullest band gets all 40 marks. If it holds 200 files, a band of 50 gets 10 marks, and a
  // band of 3 comes to 0 and is raised to 1.
  const int most = *std::max_element(bands, bands + kBands);
  for (int b = 0; b < kBands; ++b) {
    const int from = b * 20, to = b == kBands - 1 ? 120 : from + 19;
    // Every non-empty band shows at least one mark.
    const int length = bands[b] == 0 ? 0 : std::max(1, bands[b] * kBarWidth / most);
    out += Format("  %3d-%-3d |%-*s %d\n", from, to, kBarWidth, std::string(length, '#').c_str(),
                  bands[b]);
  }
  return out;
}

}  // namespace vamor_tool
