/*
 * Turns score rows into text for the plain, table, CSV and JSON lines outputs, and gathers the
 * totals that close a batch. The row and header functions keep no state: a table stays aligned
 * only when the width from TableFileWidth goes to FormatHeader and to every FormatRow.
 * BatchSummary does hold state. Its Add folds each row into counters, and its Format derives mean,
 * median, range and histogram from the count of files at each quality, so no row is kept.
 */
#include "batch/batch_report.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "batch/name_escaping.h"

namespace vamor_tool {
namespace {

// Score bands of the histogram: 0-19, 20-39, ..., 100-120.
constexpr int kBands = 6;
// Marks drawn for the fullest band; the other bands scale against it.
constexpr int kBarWidth = 40;
// Shorter names could not be told apart.
constexpr size_t kMinFileColumn = 20;

// The attribute lets the compiler check arguments against the format string. It sits on a separate
// declaration because GCC does not accept it on a definition. The result is cut at 511 bytes, so
// file names and error texts are joined on as strings instead of passing through here.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// Width counts bytes, and text that is already wide enough comes back uncut.
std::string Padded(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

// A file name fitted to the column: a longer one keeps its end, which names
// the file, behind "...".
std::string FileCell(const std::string& file, size_t width) {
  if (file.size() <= width) return Padded(file, width);
  // At width 20 a 25-byte name becomes "..." and its last 17 bytes. The subtraction needs a width
  // of at least 3, which TableFileWidth ensures by never returning less than 4.
  return "..." + file.substr(file.size() - (width - 3));
}

// An unknown value becomes an empty string, which leaves a CSV field blank rather than showing a
// misleading 0 or -1.
std::string Number(int value, bool known) {
  return known ? std::to_string(value) : "";
}

}  // namespace

// Inner quotes are doubled, so a"b is written as "a""b". Line breaks stay as they are inside the
// quotes, which means one CSV record can span several lines.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + "\"";
}

size_t TableFileWidth(const std::vector<std::string>& files, size_t limit) {
  size_t width = 4;  // "FILE"
  // Names are measured after escaping because FormatRow fits the escaped form: a tab in a name
  // counts as two.
  for (const std::string& f : files) width = std::max(width, EscapedName(f).size());
  // A limit below kMinFileColumn is raised to it, so a limit of 10 still allows a column of 20.
  return std::min(width, std::max(limit, kMinFileColumn));
}

std::string FormatHeader(OutputFormat format, size_t fileWidth) {
  switch (format) {
    case OutputFormat::kTable:
      return Padded("FILE", fileWidth) + "  QUALITY  FG%  DISORDER  MINUTIAE   DPI   FEEDBACK\n";
    case OutputFormat::kCsv:
      return "file,quality,foregroundPercent,disorderScore,minutiae,singularPoints,passed,dpi,"
             "dpiSource,format,width,height,feedback,error\n";
    default:
      return "";
  }
}

std::string FormatRow(OutputFormat format, const ScoreRow& row, size_t fileWidth) {
  const bool read = row.width > 0;  // the image was decoded
  const std::string minutiae = Number(row.minutiae, row.ok() && row.minutiae >= 0);
  const std::string dpi = Number(row.dpi, row.dpi > 0);
  // The table marks a resolution the file did not state (assumed or given).
  const char* mark = row.dpi > 0 && std::strcmp(row.dpiSource, "file") != 0 ? "*" : " ";
  switch (format) {
    case OutputFormat::kPlain:
      return row.ok() ? EscapedName(row.file) + "\t" + std::to_string(row.quality) + "\n" : "";
    case OutputFormat::kTable: {
      const std::string file = FileCell(EscapedName(row.file), fileWidth);
      if (!row.ok()) {
        // The columns stay in place; the cause follows them.
        return file +
               Format("  %7s  %3s  %8s  %8s  %4s%s  %-8s", "-", "-", "-", "-",
                      dpi.empty() ? "-" : dpi.c_str(), dpi.empty() ? " " : mark, "-") +
               "  error: " + row.error + "\n";
      }
      return file + Format("  %7d  %3d  %8d  %8s  %4s%s  %s\n", row.quality, row.foregroundPercent,
                           row.disorderScore, minutiae.c_str(), dpi.c_str(), mark,
                           row.feedback.empty() ? "ok" : row.feedback.c_str());
    }
    case OutputFormat::kCsv: {
      std::string out = CsvField(row.file) + ",";
      if (row.ok()) {
        out += Format("%d,%d,%d,%s,%d,%s,", row.quality, row.foregroundPercent, row.disorderScore,
                      minutiae.c_str(), row.singularPoints, row.passed ? "true" : "false");
      } else {
        // Six commas stand for the six blank score fields, quality to passed, so dpi and the later
        // columns keep their places under the header.
        out += ",,,,,,";
      }
      out += dpi + "," + row.dpiSource + "," + row.format + "," + Number(row.width, read) + "," +
             Number(row.height, read) + "," + CsvField(row.feedback) + ",";
      return out + CsvField(row.error) + "\n";
    }
    case OutputFormat::kJsonl: {
      std::string out = "{\"file\":" + JsonString(row.file);
      if (row.ok()) {
        out += Format(",\"quality\":%d,\"foregroundPercent\":%d,\"disorderScore\":%d", row.quality,
                      row.foregroundPercent, row.disorderScore);
        // Unknown values leave their key out instead of writing a placeholder; the same holds for
        // the resolution and image size below.
        if (row.minutiae >= 0) out += Format(",\"minutiae\":%d", row.minutiae);
        out += Format(",\"singularPoints\":%d,\"passed\":%s", row.singularPoints,
                      row.passed ? "true" : "false");
      }
      if (row.dpi > 0) out += Format(",\"dpi\":%d,\"dpiSource\":\"%s\"", row.dpi, row.dpiSource);
      if (read) {
        out += Format(",\"format\":\"%s\",\"width\":%d,\"height\":%d", row.format, row.width,
                      row.height);
      }
      // feedbackJson is already JSON and goes in unquoted, while the error is plain text that
      // needs JsonString.
      if (row.ok()) out += ",\"feedback\":" + row.feedbackJson;
      if (!row.ok()) out += ",\"error\":" + JsonString(row.error);
      return out + "}\n";
    }
  }
  return "";
}

std::string FailureLine(const ScoreRow& row) {
  return "vamor: " + EscapedName(row.file) + ": " + row.error + "\n";
}

std::string WarningLine(const ScoreRow& row) {
  return "vamor: " + EscapedName(row.file) + ": warning: " + row.warning + "\n";
}

void BatchSummary::Add(const ScoreRow& row) {
  if (!row.ok()) {
    // A failed row counts only here, so the mean, the not-passed count and the resolution sources
    // cover scored files alone.
    ++failed_;
    return;
  }
  ++scored_;
  // Clamping keeps the index within the 121 counters; the mean and range later use the clamped
  // value.
  ++byQuality_[std::min(std::max(row.quality, 0), 120)];
  if (!row.passed) ++notPassed_;
  ++bySource_[row.dpiSource];
}

int BatchSummary::notFromFile() const {
  int count = 0;
  for (const auto& [source, n] : bySource_) count += source == "file" ? 0 : n;
  return count;
}

int BatchSummary::ignoredFileDpi() const {
  const auto it = bySource_.find("ignored-file");
  return it == bySource_.end() ? 0 : it->second;
}

std::string BatchSummary::Format(double elapsedSeconds) const {
  // The qualified name is needed because inside the class a bare Format finds this member
  // function.
  std::string out =
      vamor_tool::Format("%d file%s scored, %d failed", scored_, scored_ == 1 ? "" : "s", failed_);
  const std::string time = vamor_tool::Format("%.1f s", elapsedSeconds);
  // Returning here also keeps the mean below from dividing by zero.
  if (scored_ == 0) return out + " in " + time + "\n";
  long total = 0;
  int low = -1, high = 0, seen = 0, lowerMiddle = 0, upperMiddle = 0;
  int bands[kBands] = {};
  for (int q = 0; q <= 120; ++q) {
    const int n = byQuality_[q];
    if (n == 0) continue;
    if (low < 0) low = q;
    high = q;
    total += static_cast<long>(q) * n;
    // The median is the mean of the scores at positions (scored - 1) / 2
    // and scored / 2 in increasing order.
    if (seen <= (scored_ - 1) / 2 && (scored_ - 1) / 2 < seen + n) lowerMiddle = q;
    // With four scores 10, 20, 30 and 40 the positions are 1 and 2, giving a median of 25. With an
    // odd count both positions are the same, so both middles are equal.
    if (seen <= scored_ / 2 && scored_ / 2 < seen + n) upperMiddle = q;
    seen += n;
    // A score of 120 would give band 6, so it is held to band 5, which covers 100-120.
    bands[std::min(q / 20, kBands - 1)] += n;
  }
  out += vamor_tool::Format(" in %s; quality mean %.1f, median %g, min %d, max %d; %d not passed\n",
                            time.c_str(), static_cast<double>(total) / scored_,
                            (lowerMiddle + upperMiddle) / 2.0, low, high, notPassed_);
  out += "  dpi source:";
  bool first = true;
  for (const auto& [source, n] : bySource_) {
    out += vamor_tool::Format("%s %d %s", first ? "" : ",", n, source.c_str());
    first = false;
  }
  out += "\n";
  // A histogram of one score shows nothing.
  if (scored_ < 2) return out;
  // At least two files are scored here, so the largest band is not zero and can divide.
  const int most = *std::max_element(bands, bands + kBands);
  for (int b = 0; b < kBands; ++b) {
    const int from = b * 20, to = b == kBands - 1 ? 120 : from + 19;
    // Every non-empty band shows at least one mark.
    const int length = bands[b] == 0 ? 0 : std::max(1, bands[b] * kBarWidth / most);
    out += vamor_tool::Format("  %3d-%-3d |%-*s %d\n", from, to, kBarWidth,
                              std::string(length, '#').c_str(), bands[b]);
  }
  return out;
}

}  // namespace vamor_tool
