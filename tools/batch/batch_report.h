// How a batch of quality scores is written: plain lines, a table, CSV or
// JSON lines, and the closing summary with a histogram of the scores.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace vamor_tool {

struct ScoreRow {
  std::string file;
  std::string error;    // empty when the file was scored
  std::string warning;  // the reader's note on a file it read (one line), else empty
  int quality = 0;
  int foregroundPercent = 0;
  int disorderScore = 0;
  int minutiae = -1;  // -1 when only the quality was computed
  int singularPoints = 0;
  bool passed = false;
  int dpi = 0;  // 0 when the image could not be read
  const char* dpiSource = "";
  int fileDpi = 0;  // the density the file states, 0 when none
  const char* format = "";
  int width = 0;  // of the file, in its own pixels
  int height = 0;
  std::string feedback;             // capture feedback words, ';'-separated
  std::string feedbackJson = "[]";  // the same as a JSON list with messages
  bool ok() const { return error.empty(); }
};

enum class OutputFormat {
  kPlain,  // <file>\t<quality>, failures on stderr only
  kTable,
  kCsv,
  kJsonl,
};

// Width of the file column of a table that holds these files, at most
// `limit` (longer names are shortened from the front).
size_t TableFileWidth(const std::vector<std::string>& files, size_t limit = 72);

// Characters of the other table columns, for fitting a table to a terminal.
constexpr size_t kTableNumberColumns = 52;

// The lines before the first row (table or CSV header); empty for the rest.
std::string FormatHeader(OutputFormat format, size_t fileWidth);
// One row; empty for a failure in plain format. Names are escaped for the
// format: see name_escaping.h.
std::string FormatRow(OutputFormat format, const ScoreRow& row, size_t fileWidth);
// The line a failure gets on stderr: "vamor: FILE: cause".
std::string FailureLine(const ScoreRow& row);
// The line a reader's warning gets on stderr: "vamor: FILE: warning: text".
std::string WarningLine(const ScoreRow& row);

// The closing summary, gathered row by row in constant memory.
class BatchSummary {
 public:
  void Add(const ScoreRow& row);
  // Files scored and failed; the mean, median, minimum and maximum quality;
  // the count not passed; the resolutions by source; the time taken; and,
  // from two files on, the scores in bands of 20.
  std::string Format(double elapsedSeconds) const;
  int scored() const { return scored_; }
  int failed() const { return failed_; }
  int ignoredFileDpi() const;
  // Rows whose resolution the file did not state (marked * in a table).
  int notFromFile() const;

 private:
  std::array<int, 121> byQuality_{};
  int scored_ = 0;
  int failed_ = 0;
  int notPassed_ = 0;
  std::map<std::string, int> bySource_;
};

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);

}  // namespace vamor_tool
