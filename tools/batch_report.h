// How a batch of quality scores is written: plain lines, a table, CSV or
// JSON lines, and the closing summary with a histogram of the scores.
#pragma once

#include <cstddef>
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
  bool passed = false;
  int dpi = 0;  // 0 when the image could not be read
  const char* dpiSource = "";
  const char* format = "";
  int width = 0;
  int height = 0;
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
constexpr size_t kTableNumberColumns = 41;

// The lines before the first row (table or CSV header); empty for the rest.
std::string FormatHeader(OutputFormat format, size_t fileWidth);
// One row; empty for a failure in plain format.
std::string FormatRow(OutputFormat format, const ScoreRow& row, size_t fileWidth);

// Files scored and failed, the mean, minimum and maximum quality, and a
// histogram of the scores in bands of 20.
std::string FormatSummary(const std::vector<ScoreRow>& rows);

// A CSV field, quoted when it holds a comma, a quote or a line break.
std::string CsvField(const std::string& text);

}  // namespace vamor_tool
