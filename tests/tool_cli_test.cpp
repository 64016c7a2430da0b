// The vamor tool run as a process, as a user runs it.
#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <map>

#include "commands/extraction_run.h"
#include "image_reader.h"
#include "pictures/score_picture.h"
#include "tool_test_support.h"

namespace {

// Accepts exactly three dot-separated runs of digits after the prefix, closed by a newline, so
// that a release can change the version without a change to the test.
bool IsVersionLine(const std::string& text) {
  const std::string prefix = "vamor ";
  // The shortest text that passes is "vamor 0.0.0\n": the 6 characters of the prefix plus 6 more.
  // An empty text already fails the prefix test, so back() is not reached on it.
  if (text.rfind(prefix, 0) != 0 || text.size() < prefix.size() + 6 || text.back() != '\n') {
    return false;
  }
  // digit is true while the number being read has at least one digit; dots counts the separators
  // passed so far.
  int dots = 0;
  bool digit = false;
  // Stops one short of the end, because the last character is the newline checked above. A second
  // newline inside the text falls into the rejecting branch.
  for (size_t i = prefix.size(); i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && digit) {
      // A dot counts only after a digit and then demands a new number, so "1..2" fails at its
      // second dot.
      ++dots;
      digit = false;
    } else {
      return false;
    }
  }
  return dots == 2 && digit;
}

using tool_test::Lines;
using tool_test::RunTool;
using tool_test::ScratchDir;
using tool_test::SplitCsv;
using tool_test::ToolRun;

// file -> quality from plain `<file>\t<quality>` lines.
std::map<std::string, int> PlainScores(const std::string& out) {
  // Lines without a tab are skipped rather than reported, so callers that care about the number of
  // results compare the size of the map. A file named twice keeps its last score.
  std::map<std::string, int> scores;
  for (const std::string& line : Lines(out)) {
    const size_t tab = line.find('\t');
    // The split is at the first tab, so a path must not contain one. std::stoi throws on a field
    // that does not start with a number, which fails the running test.
    if (tab != std::string::npos) scores[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
  }
  return scores;
}

// CSV rows after the header, each field under its column's name.
using CsvRow = std::map<std::string, std::string>;
// Uses EXPECT and explicit returns because the ASSERT macros work only in functions returning
// void.
std::vector<CsvRow> CsvRows(const std::string& out) {
  std::vector<std::string> lines = Lines(out);
  EXPECT_FALSE(lines.empty());
  // EXPECT_FALSE does not stop the function, so this return is what keeps lines[0] from being read
  // on empty output.
  if (lines.empty()) return {};
  const std::vector<std::string> names = SplitCsv(lines[0]);
  // Pins the number of columns: adding or dropping one in the tool has to be matched here.
  EXPECT_EQ(names.size(), 14u) << lines[0];
  std::vector<CsvRow> rows;
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = SplitCsv(lines[i]);
    EXPECT_EQ(fields.size(), names.size()) << lines[i];
    CsvRow row;
    // Stops at the shorter of the two lists. A row of the wrong length is reported above and still
    // stays within bounds; a column it lacks makes a later at() throw.
    for (size_t k = 0; k < names.size() && k < fields.size(); ++k) row[names[k]] = fields[k];
    rows.push_back(row);
  }
  return rows;
}

// The value of "key": in a one-line JSON object (numbers and flat arrays).
std::string JsonField(const std::string& json, const std::string& key) {
  // The quotes and the colon belong to the search text, so looking for dpi does not stop at
  // dpiSource.
  const std::string tag = "\"" + key + "\":";
  size_t at = json.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  // If the text ends right after the colon, at equals size(), where std::string yields a null
  // character, so this read is defined.
  if (json[at] == '[') {
    // Depth finds the bracket that closes the outer array: for [[1,2],[3]] it runs 1, 2, 1, 2, 1,
    // 0 and the substring ends at the last bracket.
    int depth = 0;
    for (size_t i = at; i < json.size(); ++i) {
      depth += json[i] == '[' ? 1 : json[i] == ']' ? -1 : 0;
      if (depth == 0) return json.substr(at, i + 1 - at);
    }
    return "";
  }
  // A scalar runs up to the next comma or closing brace. String values keep their quotes, so
  // callers compare with "\"file\"" rather than "file", and a string holding a comma would be cut
  // there.
  return json.substr(at, json.find_first_of(",}", at) - at);
}

// head is taken by value, so callers can pass a braced list and the insertion changes only this
// copy.
std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Scores the original PGMs first, then one directory holding four copies of each, and matches the
// two runs by file name without folder and extension.
TEST(ToolQuality, PngTiffBmpAndPgmCopiesScoreAlike) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "images");
  const std::vector<std::string> samples = tool_test::SampleImages();
  // The counts below rest on this: 5 samples in 4 formats make 20 rows.
  ASSERT_EQ(samples.size(), 5u);
  for (const std::string& sample : samples) {
    const std::string stem = tool_test::StripExtension(tool_test::BaseName(sample));
    const tool_test::Grey grey = tool_test::LoadPgm(sample);
    std::filesystem::copy_file(sample, dir / ("images/" + stem + ".pgm"));
    tool_test::WritePng(dir / ("images/" + stem + ".png"), grey);
    tool_test::WriteTiff(dir / ("images/" + stem + ".tif"), grey);
    tool_test::WriteBmp(dir / ("images/" + stem + ".bmp"), grey);
  }
  const ToolRun originals = RunTool(Args({"quality"}, samples));
  ASSERT_EQ(originals.status, 0) << originals.err;
  std::map<std::string, int> want;
  for (const auto& [file, quality] : PlainScores(originals.out)) {
    // Keyed by stem because the copies differ from the originals in folder and, mostly, in
    // extension.
    want[tool_test::StripExtension(tool_test::BaseName(file))] = quality;
  }
  // Five keys also prove that no two samples share a stem; a shared one would let one score
  // overwrite the other.
  ASSERT_EQ(want.size(), 5u);

  // Passing the directory instead of its files also exercises the tool's own listing, here with
  // four workers.
  const ToolRun copies = RunTool({"quality", "--csv", "-j", "4", dir / "images"});
  ASSERT_EQ(copies.status, 0) << copies.err;
  const auto rows = CsvRows(copies.out);
  ASSERT_EQ(rows.size(), 20u);
  std::map<std::string, int> formatsSeen;
  for (const auto& row : rows) {
    const std::string stem = tool_test::StripExtension(tool_test::BaseName(row.at("file")));
    SCOPED_TRACE(row.at("file"));
    // at() throws for a stem that is not among the originals, so an unexpected file cannot pass by
    // creating an entry of zero.
    EXPECT_EQ(std::stoi(row.at("quality")), want.at(stem));
    EXPECT_EQ(row.at("dpi"), "500");  // none of these files states a resolution
    EXPECT_EQ(row.at("error"), "");
    ++formatsSeen[std::filesystem::path(row.at("file")).extension().string()];
  }
  // Twenty rows alone could hide one format listed twice and another missed; the count per
  // extension rules that out.
  EXPECT_EQ(formatsSeen,
            (std::map<std::string, int>{{".bmp", 5}, {".pgm", 5}, {".png", 5}, {".tif", 5}}));
}

// Compares whole outputs byte for byte, so the order of the records must not depend on which
// worker finishes first.
TEST(ToolQuality, OneThreadAndEightGiveTheSameOutput) {
  std::vector<std::string> paths = {VAMOR_SAMPLES_DIR};
  // The development images are optional: without them the test still runs on the samples.
  if (!tool_test::TestdataImages().empty()) paths.push_back(VAMOR_TESTDATA_DIR "/fingerprints");
  for (const char* format : {"--csv", "--jsonl", "--plain"}) {
    SCOPED_TRACE(format);
    const ToolRun one = RunTool(Args({"quality", format, "-j", "1"}, paths));
    const ToolRun eight = RunTool(Args({"quality", format, "-j", "8"}, paths));
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(eight.status, 0) << eight.err;
    EXPECT_EQ(one.out, eight.out);
    // Guards against two outputs that are equal only because both are empty or cut short.
    EXPECT_GE(Lines(one.out).size(), 5u);
  }
}

// One run mixes good and broken inputs. Row i must belong to input i, while stderr holds one line
// per failure in the same order.
TEST(ToolQuality, EachFailureIsReportedAndTheOtherFilesAreScored) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(3);
  const tool_test::Grey grey = tool_test::LoadPgm(sample);
  tool_test::WritePng(dir / "good.png", grey);
  // A flipped byte inside the image data breaks the chunk checksum.
  std::vector<uint8_t> png = tool_test::ReadBytes(dir / "good.png");
  // XOR with a nonzero value is certain to change the byte, whatever it held; writing a fixed
  // value might leave it as it was.
  png[png.size() / 2] ^= 0x55;
  tool_test::WriteBytes(dir / "corrupt.png", png);
  tool_test::WriteTiff(dir / "whole.tif", grey);
  std::vector<uint8_t> tiff = tool_test::ReadBytes(dir / "whole.tif");
  // Half a file still starts like a TIFF, so the failure comes from reading it and not from an
  // unknown format.
  tiff.resize(tiff.size() / 2);
  tool_test::WriteBytes(dir / "truncated.tif", tiff);
  tool_test::WriteBytes(dir / "empty.pgm", {});
  std::filesystem::create_directory(dir / "no-images");
  // The directory is not empty but holds no image, so the tool has to judge its files and not
  // merely count them.
  tool_test::WriteBytes(dir / "no-images/notes.txt", {'h', 'i'});

  struct Case {
    std::string path;
    std::string cause;  // empty: scored
  };
  // Good files stand first and last, so the final one shows that scoring goes on after five
  // failures in a row.
  const std::vector<Case> cases = {
      {dir / "good.png", ""},
      {dir / "corrupt.png", "corrupt PNG file: IDAT: CRC error"},
      {dir / "truncated.tif", "corrupt or truncated TIFF file"},
      {dir / "empty.pgm", "empty file"},
      {dir / "no-images", "no image files in directory"},
      {dir / "missing.png", "No such file or directory"},
      {sample, ""},
  };
  std::vector<std::string> paths;
  for (const Case& c : cases) paths.push_back(c.path);

  const ToolRun csv = RunTool(Args({"quality", "--csv"}, paths));
  // A single failed input is enough for status 1, even though other files were scored.
  EXPECT_EQ(csv.status, 1);
  const auto rows = CsvRows(csv.out);
  ASSERT_EQ(rows.size(), cases.size());
  const std::vector<std::string> errLines = Lines(csv.err);
  // Counts the failures met so far and serves as the index of the next stderr line, which is how
  // the order on stderr is checked.
  size_t failures = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].path);
    EXPECT_EQ(rows[i].at("file"), cases[i].path);  // input order
    if (cases[i].cause.empty()) {
      EXPECT_NE(rows[i].at("quality"), "");
      EXPECT_EQ(rows[i].at("error"), "");
      continue;
    }
    EXPECT_EQ(rows[i].at("quality"), "");
    // rfind with position 0 can match only at the start, so this is a prefix test: details after
    // the cause may vary.
    EXPECT_EQ(rows[i].at("error").rfind(cases[i].cause, 0), 0u) << rows[i].at("error");
    // An ASSERT, because the next line indexes errLines and would read past its end if a failure
    // had not been reported.
    ASSERT_LT(failures, errLines.size());
    EXPECT_EQ(errLines[failures++].rfind("vamor: " + cases[i].path + ": " + cases[i].cause, 0), 0u);
  }
  // With every expected line consumed, any extra output on stderr, such as a warning, fails here.
  EXPECT_EQ(errLines.size(), failures);
  EXPECT_EQ(rows[0].at("quality"), rows[6].at("quality"));  // the PNG copy scores as its original

  // Plain output keeps to scored files; the failures go to stderr alone.
  const ToolRun plain = RunTool(Args({"quality"}, paths));
  EXPECT_EQ(plain.status, 1);
  // The two scored files are good.png and the sample itself; the five failures leave no line with
  // a tab and a score.
  EXPECT_EQ(PlainScores(plain.out).size(), 2u);
  EXPECT_EQ(Lines(plain.err).size(), failures);
}

// Status 2 is kept for a wrong command line, status 1 for inputs that fail. The sample in these
// cases is a valid image, so the arguments alone cause the refusal.
TEST(ToolQuality, UsageErrorsExitWithTwo) {
  const std::string sample = tool_test::SampleImages().at(0);
  const std::vector<std::vector<std::string>> cases = {
      {"quality"},                              // nothing to score
      {"quality", "-j", "0", sample},           // no worker
      {"quality", "--jobs", "many", sample},    //
      {"quality", "--bogus", sample},           // unknown option
      {"quality", "--csv", "--jsonl", sample},  // two formats
      {"quality", "--dpi", "-5", sample},       //
      {"quality", "--dpi", "0", sample},        // outside what the extraction takes
      {"quality", "--dpi", "49", sample},       //
      {"extract", "--dpi", "5001", sample},     //
      {"quality", "--param", "5=0", sample},    // unknown parameter code
      {"quality", "--profile", "150", sample},  // unknown profile
      {"quality", "--files-from", "/nonexistent/list"},
      {"extract"},
      {"extract", sample, sample},
      {"inspect", sample},  // no -o
      {"inspect", "--scale", "9", "-o", "x.png", sample},
      {"decode"},
      {"frobnicate"},
      {},
  };
  for (const auto& args : cases) {
    // The joined arguments name the failing case in the test's report; for the last case, with no
    // arguments, the text is empty.
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2);
    // Nothing may reach stdout, so that a script reading it does not take a message for a result.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
  // One case is run again to pin its wording: the message names the subcommand, the rejected value
  // and the cause, then points to the help.
  const ToolRun bad = RunTool({"quality", "--param", "5=0", sample});
  EXPECT_NE(bad.err.find("vamor quality: parameter 5=0 rejected: unknown parameter code"),
            std::string::npos)
      << bad.err;
  EXPECT_NE(bad.err.find("Try 'vamor quality --help'"), std::string::npos);
}

TEST(ToolQuality, PathsComeFromAListFileOrStandardInput) {
  ScratchDir dir;
  const std::vector<std::string> samples = tool_test::SampleImages();
  // The blank line in the middle has to be skipped and the carriage return stripped; otherwise the
  // second path would name a file that does not exist.
  const std::string list = samples[0] + "\n\n" + samples[2] + "\r\n";
  tool_test::WriteBytes(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
  // Naming the same two files directly gives the reference that both list runs must reproduce
  // exactly.
  const ToolRun direct = RunTool({"quality", samples[0], samples[2]});
  const ToolRun fromFile = RunTool({"quality", "--files-from", dir / "list"});
  // The second argument of RunTool is the text fed to the process, which "-" makes the tool read
  // as its list.
  const ToolRun fromStdin = RunTool({"quality", "--files-from", "-"}, list);
  ASSERT_EQ(direct.status, 0);
  EXPECT_EQ(Lines(direct.out).size(), 2u);
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(fromFile.out, direct.out);
  EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
  EXPECT_EQ(fromStdin.out, direct.out);
}

// Checks the order of precedence: the option wins over the file, a plausible value in the file
// wins over the default, and the default is 500.
TEST(ToolQuality, ResolutionComesFromTheFileUnlessGiven) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(0);  // 512 x 512
  const tool_test::Grey grey = tool_test::LoadPgm(sample);
  // PNG states density in pixels per metre: 39370 * 0.0254 is 999.998, which has to be reported as
  // 1000. In the same way 787 gives about 20 dpi and 354331 about 9000.
  tool_test::WritePng(dir / "at1000.png", grey, tool_test::Layout::kGrey8, 39370);
  tool_test::WritePng(dir / "at20.png", grey, tool_test::Layout::kGrey8, 787);
  tool_test::WritePng(dir / "at9000.png", grey, tool_test::Layout::kGrey8, 354331);
  // The PGM states no resolution, so the option alone sets it. Its scores at 1000 and 500 dpi are
  // what the PNG copies are measured against.
  const int pgmAt1000 = PlainScores(RunTool({"quality", "--dpi", "1000", sample}).out).at(sample);
  const int pgmAt500 = PlainScores(RunTool({"quality", sample}).out).at(sample);
  ASSERT_NE(pgmAt1000, pgmAt500);  // otherwise the check below could not tell them apart

  const ToolRun fromFile = RunTool({"quality", "--jsonl", dir / "at1000.png"});
  EXPECT_EQ(fromFile.status, 0) << fromFile.err;
  EXPECT_EQ(JsonField(fromFile.out, "dpi"), "1000");
  EXPECT_EQ(JsonField(fromFile.out, "dpiSource"), "\"file\"");
  EXPECT_EQ(JsonField(fromFile.out, "quality"), std::to_string(pgmAt1000));

  // The same file as above, now with the option: its stated 1000 dpi must affect neither the
  // reported value nor the score.
  const ToolRun overridden = RunTool({"quality", "--jsonl", "--dpi", "500", dir / "at1000.png"});
  EXPECT_EQ(JsonField(overridden.out, "dpi"), "500");
  EXPECT_EQ(JsonField(overridden.out, "dpiSource"), "\"option\"");
  EXPECT_EQ(JsonField(overridden.out, "quality"), std::to_string(pgmAt500));

  // One worker keeps its buffers from image to image: the PGM after the PNG
  // must not inherit its resolution, size or format.
  const ToolRun mixed =
      RunTool({"quality", "--jsonl", "-j", "1", dir / "at1000.png", sample, dir / "at1000.png"});
  // Record 1 is the PGM between two runs of the same PNG.
  const std::vector<std::string> records = Lines(mixed.out);
  ASSERT_EQ(records.size(), 3u) << mixed.out;
  EXPECT_EQ(JsonField(records[1], "dpiSource"), "\"default\"");
  EXPECT_EQ(JsonField(records[1], "format"), "\"pgm\"");
  EXPECT_EQ(JsonField(records[1], "quality"), std::to_string(pgmAt500));
  // The reverse direction: the PGM in between must leave nothing behind that changes the PNG's
  // second record.
  EXPECT_EQ(records[0], records[2]);

  // A density no fingerprint scanner has is ignored: the fallback applies.
  const ToolRun implausible = RunTool({"quality", "--jsonl", dir / "at20.png"});
  // An ignored density is no failure: the status stays 0 and the source field tells that the
  // file's value was dropped.
  EXPECT_EQ(implausible.status, 0) << implausible.err;
  EXPECT_EQ(JsonField(implausible.out, "dpi"), "500");
  EXPECT_EQ(JsonField(implausible.out, "dpiSource"), "\"ignored-file\"");
  EXPECT_EQ(JsonField(implausible.out, "quality"), std::to_string(pgmAt500));

  // Unlike 20 dpi, a stated 9000 dpi is not replaced by the default. The file fails, and the
  // message says where the value came from and how to override it.
  const ToolRun outOfRange = RunTool({"quality", dir / "at9000.png"});
  EXPECT_EQ(outOfRange.status, 1);
  EXPECT_EQ(outOfRange.err, "vamor: " + (dir / "at9000.png") +
                                ": resolution 9000 dpi (file) outside 50..5000 dpi; set it with "
                                "--dpi\n");
}

// The plain scores are the reference; CSV, JSON lines, the table and the single extraction are
// held against them.
TEST(ToolQuality, EveryFormatCarriesTheSameScores) {
  const std::vector<std::string> samples = tool_test::SampleImages();
  const ToolRun plain = RunTool(Args({"quality"}, samples));
  const ToolRun csv = RunTool(Args({"quality", "--csv"}, samples));
  const ToolRun jsonl = RunTool(Args({"quality", "--jsonl"}, samples));
  const ToolRun table = RunTool(Args({"quality", "--table"}, samples));
  for (const ToolRun* r : {&plain, &csv, &jsonl, &table}) ASSERT_EQ(r->status, 0) << r->err;
  const auto scores = PlainScores(plain.out);
  const auto rows = CsvRows(csv.out);
  const auto objects = Lines(jsonl.out);
  // Sizes are asserted before the loop because rows and objects are indexed by the position of the
  // sample.
  ASSERT_EQ(rows.size(), samples.size());
  ASSERT_EQ(objects.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(samples[i]);
    const std::string quality = std::to_string(scores.at(samples[i]));
    EXPECT_EQ(rows[i].at("quality"), quality);
    EXPECT_EQ(JsonField(objects[i], "quality"), quality);
    // These fields are compared as text, so both formats must also print the numbers alike.
    EXPECT_EQ(JsonField(objects[i], "foregroundPercent"), rows[i].at("foregroundPercent"));
    EXPECT_EQ(JsonField(objects[i], "disorderScore"), rows[i].at("disorderScore"));
    EXPECT_EQ(JsonField(objects[i], "minutiae"), rows[i].at("minutiae"));
    // The plain lines skip the minutia stages; the full extraction must agree.
    const ToolRun extract = RunTool({"extract", "--json", samples[i]});
    EXPECT_EQ(JsonField(extract.out, "quality"), quality);
    EXPECT_EQ(JsonField(extract.out, "disorderScore"), rows[i].at("disorderScore"));
    // Long names keep their end in the table.
    const std::string name = tool_test::BaseName(samples[i]);
    // Needs names of at least 30 characters: for a shorter one the subtraction wraps round and
    // substr throws.
    EXPECT_NE(table.out.find(name.substr(name.size() - 30)), std::string::npos);
  }
  // The file column is as wide as the longest name allows (at most 72).
  EXPECT_EQ(table.out.rfind("FILE" + std::string(68, ' ') +
                                "  QUALITY  FG%  DISORDER  MINUTIAE   DPI   FEEDBACK\n",
                            0),
            0u)
      << table.out;
  EXPECT_NE(table.out.find("\n5 files scored, 0 failed in "), std::string::npos) << table.out;
  // The PGMs state no resolution: each row's DPI is marked, the mark explained.
  EXPECT_NE(table.out.find("  dpi source: 5 default\n  * in the DPI column: not the file's own "
                           "resolution"),
            std::string::npos)
      << table.out;
  // Summaries stay off stdout in the machine formats.
  EXPECT_EQ(csv.out.find("scored"), std::string::npos);
  // The machine formats must hold records only, as a parser would take a summary line for one more
  // record.
  EXPECT_EQ(jsonl.out.find("scored"), std::string::npos);
}

// Writes each template to a file and decodes it again; what decode reads from the bytes must equal
// what extract reported for the image.
TEST(ToolExtract, TemplatesRoundTripThroughDecode) {
  ScratchDir dir;
  std::vector<std::string> images = tool_test::SampleImages();
  // The development images widen the check when they are present; the samples alone suffice for it
  // to run.
  for (const std::string& t : tool_test::TestdataImages()) images.push_back(t);
  for (const std::string& image : images) {
    SCOPED_TRACE(image);
    const ToolRun extract = RunTool({"extract", "--json", "-o", dir / "t.bin", image});
    ASSERT_EQ(extract.status, 0) << extract.err;
    const ToolRun decode = RunTool({"decode", dir / "t.bin"});
    ASSERT_EQ(decode.status, 0) << decode.err;
    // The template field is hex text inside two quotes, so a template of n bytes has 2n + 2
    // characters: for 3 bytes 8 / 2 - 1 gives 3.
    EXPECT_EQ(JsonField(decode.out, "length"),
              std::to_string(JsonField(extract.out, "template").size() / 2 - 1));
    EXPECT_EQ(JsonField(decode.out, "quality"), JsonField(extract.out, "quality"));
    EXPECT_EQ(JsonField(decode.out, "minutiae"), JsonField(extract.out, "minutiae"));
    EXPECT_EQ(JsonField(decode.out, "singularPoints"), JsonField(extract.out, "singularPoints"));
    EXPECT_EQ(JsonField(decode.out, "gridCols"), JsonField(extract.out, "gridCols"));
    EXPECT_EQ(JsonField(decode.out, "gridRows"), JsonField(extract.out, "gridRows"));
  }
}

// Equal templates from the 16-bit TIFF and the 8-bit PGM show that the reduction to 8 bits
// restores the original pixels.
TEST(ToolExtract, ReadsEveryFormatAndReportsItsResolution) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(2);
  const tool_test::Grey grey = tool_test::LoadPgm(sample);
  tool_test::WriteTiff(dir / "a.tif", grey, tool_test::Layout::kGrey16, 500, 2);
  const ToolRun pgm = RunTool({"extract", "--json", sample});
  const ToolRun tif = RunTool({"extract", "--json", dir / "a.tif"});
  ASSERT_EQ(tif.status, 0) << tif.err;
  EXPECT_EQ(JsonField(tif.out, "template"), JsonField(pgm.out, "template"));
  // Without --json the command prints a text line, whose end names the resolution and its source.
  const ToolRun line = RunTool({"extract", dir / "a.tif"});
  EXPECT_NE(line.out.find("\tdpi 500 (file)\n"), std::string::npos) << line.out;

  std::vector<uint8_t> bytes = tool_test::ReadBytes(dir / "a.tif");
  // Drops the last 1000 bytes, so the file must be longer than that. The damage has to surface as
  // an error and not as an image with a missing part.
  bytes.resize(bytes.size() - 1000);
  tool_test::WriteBytes(dir / "cut.tif", bytes);
  const ToolRun cut = RunTool({"extract", dir / "cut.tif"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err.rfind("vamor: " + (dir / "cut.tif") + ": corrupt or truncated TIFF file", 0),
            0u)
      << cut.err;
}

// Each kind of bad input must end with status 1 and a message of its own: a cut file, a missing
// one, hex text and an image.
TEST(ToolDecode, MalformedTemplatesAreRejected) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(0);
  ASSERT_EQ(RunTool({"extract", "-o", dir / "t.bin", sample}).status, 0);
  std::vector<uint8_t> bytes = tool_test::ReadBytes(dir / "t.bin");
  // One missing byte is the smallest cut, so the decoder has to notice that the content does not
  // match its length.
  bytes.resize(bytes.size() - 1);
  tool_test::WriteBytes(dir / "cut.bin", bytes);
  const ToolRun cut = RunTool({"decode", dir / "cut.bin"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_EQ(cut.err.rfind("vamor: " + (dir / "cut.bin") + ": ", 0), 0u) << cut.err;
  const ToolRun missing = RunTool({"decode", dir / "none.bin"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos);
  // A single byte given as hex passes the parsing of the option and must then be refused as a
  // template.
  const ToolRun hex = RunTool({"decode", "--hex", "03"});
  EXPECT_EQ(hex.status, 1);
  EXPECT_NE(hex.err.find("not a template, or a damaged one: "), std::string::npos) << hex.err;
  // An image given by mistake says so.
  const ToolRun image = RunTool({"decode", sample});
  EXPECT_EQ(image.status, 1);
  EXPECT_NE(image.err.find(": an image file, not a template"), std::string::npos) << image.err;
}

// Pixels of a PNG as 8-bit RGB, through libpng's simplified reader.
std::vector<uint8_t> ReadRgb(const std::string& path, int* width, int* height) {
  // libpng requires the structure to be zeroed and its version set before the first call.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Set between the two calls: the first has read the header, the second converts to this format.
  // PNG_IMAGE_SIZE depends on it too, so the buffer is sized afterwards.
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows without padding, which lets callers index pixels as (y * width +
  // x) * 3. On failure the caller's width and height stay untouched.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return pixels;
}

TEST(ToolInspect, PictureShowsTheImageTintedBackgroundAndCaption) {
  ScratchDir dir;
  // 416 x 560, a synthetic print with background in every corner.
  const std::string sample = tool_test::SampleImages().at(4);
  // Scale 1 keeps picture and image coordinates the same, which the pixel positions below rely on.
  const ToolRun run = RunTool({"inspect", sample, "-o", dir / "p.png", "--scale", "1", "--layers",
                               "image,flow,singular,minutiae"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("quality "), std::string::npos);
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = ReadRgb(dir / "p.png", &width, &height);
  ASSERT_FALSE(rgb.empty());
  EXPECT_EQ(width, 416);
  EXPECT_GT(height, 560);  // the caption lies below the image
  // Returns a pointer to the red byte; green and blue follow at 1 and 2.
  auto pixel = [&](int x, int y) { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; };
  const uint8_t* corner = pixel(2, 2);
  // On a grey image the channels would be equal, so blue leading red by more than 40 can come only
  // from the tint.
  EXPECT_GT(corner[2], corner[0] + 40) << "background not tinted";
  const uint8_t* caption = pixel(width - 2, height - 2);
  // The three channels add up to at most 765, so a sum below 150 is a dark pixel.
  EXPECT_LT(caption[0] + caption[1] + caption[2], 150) << "no caption band";
  // The print itself stays grey wherever nothing is drawn over it.
  int grey = 0;
  for (int y = 200; y < 360; ++y) {
    for (int x = 150; x < 260; ++x) {
      const uint8_t* p = pixel(x, y);
      // The comparison counts as 0 or 1, so grey ends as the number of pixels with three equal
      // channels.
      grey += p[0] == p[1] && p[1] == p[2];
    }
  }
  // The window has 17600 pixels, so lines and marks may cover almost half of it before this fails.
  EXPECT_GT(grey, 160 * 110 / 2);

  const ToolRun scaled = RunTool({"inspect", sample, "-o", dir / "q.png"});
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  ReadRgb(dir / "q.png", &width, &height);
  // The longer side is 560, short of 600, so the scale becomes 2 and the width 832. Had the read
  // failed, width would still be 416 and this would report it.
  EXPECT_EQ(width, 2 * 416);  // by default the longer side reaches 600 pixels

  const ToolRun unwritable = RunTool({"inspect", sample, "-o", dir / "no/such/dir/p.png"});
  // The arguments are well formed, so a missing folder counts as a failure at run time and not as
  // a usage error.
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("No such file or directory"), std::string::npos) << unwritable.err;
}

// The heat map alone shows each foreground pixel in the colour of the
// disorder value the extraction segmented it with; those values average to
// the disorder score, and the background keeps its tint.
TEST(ToolInspect, HeatMapShowsTheDisorderMapOfTheExtraction) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(4);
  // Scale 1 makes picture pixel i the same as element i of the extraction's maps.
  const ToolRun run =
      RunTool({"inspect", sample, "-o", dir / "heat.png", "--scale", "1", "--layers", "heat"});
  ASSERT_EQ(run.status, 0) << run.err;
  int width = 0, height = 0;
  const std::vector<uint8_t> rgb = ReadRgb(dir / "heat.png", &width, &height);
  ASSERT_FALSE(rgb.empty());

  vamor_tool::GreyImage image;
  std::string error;
  // Repeats the extraction inside the test, with no parameters set and at the 500 dpi default, to
  // get the maps the picture should have been drawn from.
  ASSERT_TRUE(vamor_tool::ReadImageFile(sample, &image, &error)) << error;
  vamor_tool::ContextPtr context = vamor_tool::MakeContext({}, {}, &error);
  vamor_tool::Extraction e;
  ASSERT_TRUE(vamor_tool::RunExtraction(image, {500, "default"}, context.get(),
                                        vamor_tool::PictureRequest(), &e, &error))
      << error;
  ASSERT_EQ(width, e.width);
  // Mismatches are counted instead of checked one by one, so a wrong picture gives one failure and
  // not one per pixel.
  int64_t sum = 0, count = 0, wrong = 0;
  for (int y = 0; y < e.height; ++y) {
    for (int x = 0; x < e.width; ++x) {
      const size_t i = static_cast<size_t>(y) * e.width + x;
      const uint8_t* p = &rgb[i * 3];
      // Packs the bytes as 0xRRGGBB, the form HeatColour is compared in: red 1, green 2, blue 3
      // become 0x010203.
      const uint32_t shown = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      // The bit of value 128 marks background. Such pixels are left out of sum and count, as the
      // score averages the foreground alone.
      if (e.foregroundMask[i] & 128) {
        wrong += p[2] <= p[0] + 20;  // background tinted blue
        continue;
      }
      wrong += shown != vamor_tool::HeatColour(e.disorderMap[i]);
      sum += e.disorderMap[i];
      ++count;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Has to stop the test, since the next line divides by count.
  ASSERT_GT(count, 0);
  // Integer division drops the fraction, so the extraction's score must be rounded down in the
  // same way.
  EXPECT_EQ(sum / count, e.disorderScore);
  // Distinct values get distinct colours across the range the legend shows.
  EXPECT_NE(vamor_tool::HeatColour(30), vamor_tool::HeatColour(31));
  EXPECT_NE(vamor_tool::HeatColour(119), vamor_tool::HeatColour(121));

  // A valid layer beside the unknown one must not save the command: one bad name refuses the whole
  // list.
  const ToolRun bad = RunTool({"inspect", sample, "-o", dir / "x.png", "--layers", "heat,fog"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("unknown layer 'fog'"), std::string::npos) << bad.err;
}

TEST(ToolHelp, HelpAndVersionInTheUsualForm) {
  const ToolRun help = RunTool({"--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* command : {"quality", "extract", "decode", "inspect"}) {
    SCOPED_TRACE(command);
    // The spaces on both sides tie the match to the command's own entry in the list, not to the
    // word inside a sentence.
    EXPECT_NE(help.out.find(std::string("  ") + command + " "), std::string::npos);
    const ToolRun own = RunTool({command, "--help"});
    EXPECT_EQ(own.status, 0);
    // Each command's help must open with its own usage line, so the general help printed in its
    // place would fail.
    EXPECT_EQ(own.out.rfind(std::string("usage: vamor ") + command + " ", 0), 0u) << own.out;
  }
  const ToolRun version = RunTool({"--version"});
  EXPECT_EQ(version.status, 0);
  // "vamor MAJOR.MINOR.PATCH" and a newline.
  EXPECT_TRUE(IsVersionLine(version.out)) << version.out;
  // Usage asked for goes to stdout with status 0; the same usage shown because no command was
  // given goes to stderr with status 2.
  const ToolRun bare = RunTool({});
  EXPECT_EQ(bare.status, 2);
  EXPECT_NE(bare.err.find("usage: vamor COMMAND"), std::string::npos);
}

}  // namespace
