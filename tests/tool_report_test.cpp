// The batch report formats and the progress bar, in process.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "batch/batch_report.h"
#include "batch/name_escaping.h"
#include "batch/progress_bar.h"
#include "tool_test_support.h"

namespace {

using vamor_tool::OutputFormat;
using vamor_tool::ScoreRow;

// Builds a row that passed and was scored, where just the name and the quality vary between tests.
// Fields not set here keep the defaults of ScoreRow, and these show up in the expected CSV line
// below as the 0 before "true" and the two empty fields at the end.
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
  row.width = 400;
  row.height = 300;
  row.passed = true;
  return row;
}

TEST(ToolReport, SummaryCountsMeanMedianAndBands) {
  vamor_tool::BatchSummary summary;
  // Band edges: 19 and 20 fall in different bands, 120 in the last one.
  for (int q : {0, 19, 20, 119, 120}) summary.Add(Scored("f", q));
  ScoreRow notPassed = Scored("g", 21);
  notPassed.passed = false;
  notPassed.dpiSource = "ignored-file";
  summary.Add(notPassed);
  ScoreRow failed;
  failed.file = "bad.png";
  failed.error = "empty file";
  summary.Add(failed);
  const std::string text = summary.Format(2.25);
  const std::vector<std::string> lines = tool_test::Lines(text);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "6 files scored, 1 failed in 2.2 s; quality mean 49.8, median 20.5, min 0, max 120; "
            "1 not passed");
  EXPECT_EQ(lines[1], "  dpi source: 5 default, 1 ignored-file");
  EXPECT_EQ(summary.ignoredFileDpi(), 1);
  std::vector<int> counts;
  size_t at = 0;
  // Reads the histogram back from the text: a bar runs from '|' to the next space, and the count
  // is the last word on the line. Stepping `at` to the line end makes each pass take one band.
  while ((at = text.find('|', at)) != std::string::npos) {
    const size_t end = text.find('\n', at);
    counts.push_back(std::stoi(text.substr(text.rfind(' ', end) + 1, end)));
    // The bar is as long as its count relative to the largest band.
    const std::string bar = text.substr(at + 1, text.find(' ', at) - at - 1);
    // The largest band here holds 2, which fills all 40 characters, so a count of 1 would take 20
    // and an empty band draws nothing.
    EXPECT_EQ(bar.size(), counts.back() == 0 ? 0u : counts.back() == 1 ? 20u : 40u);
    at = end;
  }
  // 0 and 19 land in the first band, 20 and 21 in the second, 119 and 120 share the last.
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 0, 0, 0, 2}));

  vamor_tool::BatchSummary none;
  // With nothing scored there is no mean or median to give, and the source line is left out too.
  none.Add(failed);
  EXPECT_EQ(none.Format(0.04), "0 files scored, 1 failed in 0.0 s\n");
  // One score: no histogram.
  vamor_tool::BatchSummary one;
  one.Add(Scored("f", 57));
  EXPECT_EQ(tool_test::Lines(one.Format(1)).size(), 2u) << one.Format(1);
}

// One name with a quote and a newline goes through each output form, since each has its own
// characters that would split a record.
TEST(ToolReport, EveryFormatEscapesWhatWouldBreakItsLines) {
  EXPECT_EQ(vamor_tool::CsvField("plain.png"), "plain.png");
  EXPECT_EQ(vamor_tool::CsvField("a,\"b\".png"), "\"a,\"\"b\"\".png\"");
  ScoreRow row;
  row.file = "dir/x\"y\n.png";
  row.error = "corrupt PNG file: IDAT: CRC error";
  // CSV keeps the newline raw, which the surrounding quotes allow, and doubles the inner quote.
  // The fields between name and error stay empty, so the column count matches a scored row.
  EXPECT_EQ(vamor_tool::FormatRow(OutputFormat::kCsv, row, 0),
            "\"dir/x\"\"y\n.png\",,,,,,,,,,,,,corrupt PNG file: IDAT: CRC error\n");
  EXPECT_EQ(vamor_tool::FormatRow(OutputFormat::kJsonl, row, 0),
            "{\"file\":\"dir/x\\\"y\\u000a.png\",\"error\":\"corrupt PNG file: IDAT: CRC "
            "error\"}\n");
  // A failed row has no score, so plain output yields no line for it; the failure text comes from
  // FailureLine instead.
  EXPECT_EQ(vamor_tool::FormatRow(OutputFormat::kPlain, row, 0), "");
  EXPECT_EQ(vamor_tool::FailureLine(row),
            "vamor: dir/x\"y\\n.png: corrupt PNG file: IDAT: CRC error\n");
  EXPECT_EQ(vamor_tool::FormatRow(OutputFormat::kPlain, Scored("a.pgm", 57), 0), "a.pgm\t57\n");
  // A tab separates name and score in plain output, so one inside a name must be escaped. The
  // backslash is doubled so that a real one cannot be mistaken for the start of an escape.
  EXPECT_EQ(vamor_tool::FormatRow(OutputFormat::kPlain, Scored("a\tb\\c\x01.pgm", 57), 0),
            "a\\tb\\\\c\\x01.pgm\t57\n");
  EXPECT_EQ(vamor_tool::FormatRow(OutputFormat::kCsv, Scored("a.pgm", 57), 0),
            "a.pgm,57,50,60,12,0,true,500,default,pgm,400,300,,\n");

  struct Case {
    std::string name;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},  // valid two-byte form kept
      {"\xe2\x82\xac\xf0\x9f\x91\x8d", "\"\xe2\x82\xac\xf0\x9f\x91\x8d\""},  // 3 and 4 bytes
      {"bad\xff.pgm", "\"bad\\udcff.pgm\""},                                 // not UTF-8 at all
      {"\xc3", "\"\\udcc3\""},                                               // cut short
      {"\xc0\xaf", "\"\\udcc0\\udcaf\""},                                    // overlong
      {"\xed\xa0\x80", "\"\\udced\\udca0\\udc80\""},                         // an encoded surrogate
      {"\xf4\x90\x80\x80", "\"\\udcf4\\udc90\\udc80\\udc80\""},              // past U+10FFFF
      {"tab\there", "\"tab\\u0009here\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(vamor_tool::JsonString(c.name), c.json);
  }
}

TEST(ToolReport, TableErrorRowsKeepTheColumns) {
  ScoreRow failed;
  failed.file = "bad.png";
  failed.error = "empty file";
  const std::string header = vamor_tool::FormatHeader(OutputFormat::kTable, 20);
  const std::string row = vamor_tool::FormatRow(OutputFormat::kTable, failed, 20);
  // Drops the newline, leaving exactly the width that the row's cells must fill before the error
  // text starts.
  const std::string columns = header.substr(0, header.size() - 1);
  EXPECT_EQ(row.substr(0, columns.size()),
            "bad.png                     -    -         -         -     -   -       ");
  EXPECT_EQ(row.substr(columns.size()), "  error: empty file\n");
}

// The long name has 111 characters. If it were not shortened to the column width, everything after
// it would move right and "ok" would no longer sit under its heading.
TEST(ToolReport, TableKeepsColumnsAligned) {
  const std::string longName = std::string(100, 'd') + "/finger.png";
  const size_t width = vamor_tool::TableFileWidth({"a.pgm", longName});
  const std::string header = vamor_tool::FormatHeader(OutputFormat::kTable, width);
  const std::string shortRow =
      vamor_tool::FormatRow(OutputFormat::kTable, Scored("a.pgm", 7), width);
  const std::string longRow =
      vamor_tool::FormatRow(OutputFormat::kTable, Scored(longName, 99), width);
  // Every column up to the last, the feedback words, lines up.
  const size_t feedback = header.find("FEEDBACK");
  ASSERT_NE(feedback, std::string::npos);
  // The search text starts with the two separating spaces, hence the 2 taken off.
  EXPECT_EQ(shortRow.find("  ok\n"), feedback - 2);
  EXPECT_EQ(longRow.find("  ok\n"), feedback - 2);
  EXPECT_NE(longRow.find("/finger.png "), std::string::npos);  // the end of a long name stays
}

// A resolution read from the file is followed by a blank and one from elsewhere by a star, so the
// column keeps its width. A row with an error still shows the resolution and its mark when it has
// one.
TEST(ToolReport, TableMarksAResolutionTheFileDidNotState) {
  for (const char* source : {"file", "default", "ignored-file", "option", "list"}) {
    SCOPED_TRACE(source);
    ScoreRow row = Scored("a.pgm", 50);
    row.dpiSource = source;
    const std::string mark = std::string(source) == "file" ? " " : "*";
    EXPECT_NE(vamor_tool::FormatRow(OutputFormat::kTable, row, 8).find(" 500" + mark + "  ok\n"),
              std::string::npos);
    row.error = "cannot decode";
    EXPECT_NE(vamor_tool::FormatRow(OutputFormat::kTable, row, 8).find(" 500" + mark + "  -"),
              std::string::npos);
  }
}

TEST(ToolReport, ProgressBarShowsCountRateAndTimeLeft) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(out, nullptr);
  {
    // The bar lives in its own block so that it is gone before the stream is read and closed.
    vamor_tool::ProgressBar bar(out, std::chrono::milliseconds(0));
    bar.Update(4, 10);
    bar.Update(10, 10);  // finished: nothing more to show
    bar.Clear();
    bar.Update(3, 10, false);  // a list still being read: no bar, no time left
    bar.Clear();
  }
  // C requires a reposition or a flush between writing and reading the same stream.
  std::rewind(out);
  char text[512] = {};
  const size_t n = std::fread(text, 1, sizeof text - 1, out);
  std::fclose(out);
  const std::string s(text, n);
  // The bar has 30 cells, and 4 of 10 fills 12 of them.
  EXPECT_NE(s.find("[############..................] 4/10"), std::string::npos) << s;
  EXPECT_NE(s.find(" files/s "), std::string::npos) << s;
  EXPECT_NE(s.find(" left"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 4), "\r\033[K");
  EXPECT_EQ(s.find("10/10"), std::string::npos);
  // The plus sign marks a total that may still grow, which is why no share or time left can be
  // given.
  EXPECT_NE(s.find("\r\033[K3/10+ files  "), std::string::npos) << s;
  // Searching from "3/10+" on keeps the time left of the first update from matching.
  EXPECT_EQ(s.find(" left", s.find("3/10+")), std::string::npos) << s;
}

}  // namespace
