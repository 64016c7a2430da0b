// The batch report formats and the progress bar, in process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "batch_report.h"
#include "progress_bar.h"

namespace {

using vamor_tool::OutputFormat;
using vamor_tool::ScoreRow;

ScoreRow Scored(const std::string& file, int quality) {
  ScoreRow row;
  row.file = file;
  row.quality = quality;
  row.foregroundPercent = 50;
  row.disorderScore = 60;
  row.minutiae = 12;
  row.dpi = 500;
  row.dpiSource = "default";
  row.format = "pgm";
  return row;
}

TEST(ToolReport, SummaryCountsMeanAndBands) {
  std::vector<ScoreRow> rows;
  // Band edges: 19 and 20 fall in different bands, 120 in the last one.
  for (int q : {0, 19, 20, 119, 120}) rows.push_back(Scored("f", q));
  ScoreRow failed;
  failed.file = "bad.png";
  failed.error = "empty file";
  rows.push_back(failed);
  const std::string text = vamor_tool::FormatSummary(rows);
  EXPECT_EQ(text.substr(0, text.find('\n')),
            "5 files scored, 1 failed; quality mean 55.6, min 0, max 120");
  std::vector<int> counts;
  size_t at = 0;
  while ((at = text.find('|', at)) != std::string::npos) {
    const size_t end = text.find('\n', at);
    counts.push_back(std::stoi(text.substr(text.rfind(' ', end) + 1, end)));
    // The bar is as long as its count relative to the largest band.
    const std::string bar = text.substr(at + 1, text.find(' ', at) - at - 1);
    EXPECT_EQ(bar.size(), counts.back() == 0 ? 0u : counts.back() == 2 ? 40u : 20u);
    at = end;
  }
  EXPECT_EQ(counts, (std::vector<int>{2, 1, 0, 0, 0, 2}));
  EXPECT_EQ(vamor_tool::FormatSummary({failed}), "0 files scored, 1 failed\n");
}

TEST(ToolReport, CsvAndJsonEscapeWhatTheyMust) {
  EXPECT_EQ(vamor_tool::CsvField("plain.png"), "plain.png");
  EXPECT_EQ(vamor_tool::CsvField("a,\"b\".png"), "\"a,\"\"b\"\".png\"");
  ScoreRow row;
  row.file = "dir/x\"y\n.png";
  row.error = "corrupt PNG file: IDAT: CRC error";
  EXPECT_EQ(vamor_tool::FormatRow(OutputFormat::kCsv, row, 0),
            "\"dir/x\"\"y\n.png\",,,,,,corrupt PNG file: IDAT: CRC error\n");
  EXPECT_EQ(vamor_tool::FormatRow(OutputFormat::kJsonl, row, 0),
            "{\"file\":\"dir/x\\\"y\\u000a.png\",\"error\":\"corrupt PNG file: IDAT: CRC "
            "error\"}\n");
  EXPECT_EQ(vamor_tool::FormatRow(OutputFormat::kPlain, row, 0), "");
  EXPECT_EQ(vamor_tool::FormatRow(OutputFormat::kPlain, Scored("a.pgm", 57), 0), "a.pgm\t57\n");
}

TEST(ToolReport, TableKeepsColumnsAligned) {
  const std::string longName = std::string(100, 'd') + "/finger.png";
  const size_t width = vamor_tool::TableFileWidth({"a.pgm", longName});
  const std::string header = vamor_tool::FormatHeader(OutputFormat::kTable, width);
  const std::string shortRow =
      vamor_tool::FormatRow(OutputFormat::kTable, Scored("a.pgm", 7), width);
  const std::string longRow =
      vamor_tool::FormatRow(OutputFormat::kTable, Scored(longName, 99), width);
  EXPECT_EQ(shortRow.size(), header.size());
  EXPECT_EQ(longRow.size(), header.size());
  EXPECT_NE(longRow.find("/finger.png "), std::string::npos);  // the end of a long name stays
}

TEST(ToolReport, ProgressBarShowsCountRateAndTimeLeft) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    vamor_tool::ProgressBar bar(out, 10, std::chrono::milliseconds(0));
    bar.Update(4);
    bar.Update(10);  // finished: nothing more to show
    bar.Clear();
  }
  std::rewind(out);
  char text[512] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  const std::string s(text, n);
  EXPECT_NE(s.find("[############..................] 4/10"), std::string::npos) << s;
  EXPECT_NE(s.find(" files/s "), std::string::npos) << s;
  EXPECT_NE(s.find(" left"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 4), "\r\033[K");
  EXPECT_EQ(s.find("10/10"), std::string::npos);
}

}  // namespace
