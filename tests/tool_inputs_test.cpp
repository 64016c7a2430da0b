// What a batch reads: odd file names, list files, directory walks and the
// resolution each file is scored at, through the tool run as a process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "batch/batch_inputs.h"
#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using tool_test::Lines;
using tool_test::RunTool;
using tool_test::ScratchDir;
using tool_test::ToolRun;

std::string ListText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

void WriteText(const std::string& path, const std::string& text) {
  tool_test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The value of "key" in one JSON line: a number or a string with its quotes.
std::string Field(const std::string& json, const std::string& key) {
  const std::string tag = "\"" + key + "\":";
  size_t at = json.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  const size_t end = json[at] == '"' ? json.find('"', at + 1) + 1 : json.find_first_of(",}", at);
  return json.substr(at, end - at);
}

TEST(ToolNames, OddBytesInNamesNeverBreakALine) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(1);
  const std::string latin = dir / "bad\xff.pgm";  // not UTF-8
  const std::string newline = dir / "two\nlines.pgm";
  const std::string tab = dir / "a\tb.pgm";
  for (const std::string& name : {latin, newline, tab}) fs::copy_file(sample, name);

  const ToolRun jsonl = RunTool({"quality", "--jsonl", latin, newline, tab, dir / "gone\n.pgm"});
  EXPECT_EQ(jsonl.status, 1);
  const std::vector<std::string> rows = Lines(jsonl.out);
  ASSERT_EQ(rows.size(), 4u) << jsonl.out;
  EXPECT_EQ(Field(rows[0], "file"), "\"" + dir.path() + "/bad\\udcff.pgm\"");
  EXPECT_EQ(Field(rows[1], "file"), "\"" + dir.path() + "/two\\u000alines.pgm\"");
  EXPECT_EQ(Field(rows[2], "file"), "\"" + dir.path() + "/a\\u0009b.pgm\"");
  EXPECT_EQ(jsonl.out.find('\xff'), std::string::npos);
  // The failure's line on stderr names the file on one line.
  EXPECT_EQ(jsonl.err, "vamor: " + dir.path() + "/gone\\n.pgm: No such file or directory\n");

  const ToolRun extract = RunTool({"extract", "--json", latin});
  EXPECT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(Field(extract.out, "file"), "\"" + dir.path() + "/bad\\udcff.pgm\"");

  const ToolRun plain = RunTool({"quality", newline, tab});
  EXPECT_EQ(plain.status, 0);
  const std::vector<std::string> lines = Lines(plain.out);
  ASSERT_EQ(lines.size(), 2u) << plain.out;
  EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), dir.path() + "/two\\nlines.pgm");
  EXPECT_EQ(lines[1].substr(0, lines[1].rfind('\t')), dir.path() + "/a\\tb.pgm");
}

TEST(ToolNames, ListLinesEndingInACarriageReturn) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(1);
  fs::copy_file(sample, dir / "crlf.pgm");
  fs::copy_file(sample, dir / "both.pgm");
  fs::copy_file(sample, dir / "both.pgm\r");
  fs::copy_file(sample, dir / "only.pgm\r");
  const std::string list =
      (dir / "crlf.pgm") + "\r\n" + (dir / "both.pgm") + "\r\n" + (dir / "only.pgm") + "\r\n";
  const ToolRun run = RunTool({"quality", "--jsonl", "--files-from", "-"}, list);
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> rows = Lines(run.out);
  ASSERT_EQ(rows.size(), 3u) << run.out;
  EXPECT_EQ(Field(rows[0], "file"), "\"" + (dir / "crlf.pgm") + "\"");  // a Windows list
  EXPECT_NE(Field(rows[0], "quality"), "");
  // Two files answer to the line: neither is scored in silence.
  EXPECT_NE(Field(rows[1], "error").find("ambiguous list line"), std::string::npos) << rows[1];
  EXPECT_EQ(Field(rows[2], "file"), "\"" + (dir / "only.pgm") + "\\u000d\"");
  EXPECT_NE(Field(rows[2], "quality"), "");
}

// A list line that cannot be taken is an error row that says which line it
// is; a NUL byte ends no name early and reaches no output.
TEST(ToolNames, ListLineProblemsNameTheirLine) {
  const std::string sample = tool_test::SampleImages().at(1);
  const std::string list =
      sample + "\n\n" + sample + std::string(1, '\0') + "\t600\n" + sample + "\t 600 \n";
  for (const char* format : {"--jsonl", "--csv"}) {
    SCOPED_TRACE(format);
    const ToolRun run = RunTool({"quality", format, "--files-from", "-"}, list);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.find('\0'), std::string::npos);
    EXPECT_NE(run.out.find("line 3 of standard input: holds a NUL byte, which no file name can"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("line 4 of standard input: bad resolution ' 600 ' after the tab"),
              std::string::npos)
        << run.out;
  }
  const ToolRun jsonl = RunTool({"quality", "--jsonl", "--files-from", "-"}, list);
  const std::vector<std::string> rows = Lines(jsonl.out);
  ASSERT_EQ(rows.size(), 3u) << jsonl.out;
  EXPECT_NE(Field(rows[0], "quality"), "");
  EXPECT_EQ(Field(rows[1], "file"), "\"" + sample + "\"");
  EXPECT_EQ(Field(rows[1], "quality"), "");
}

// A folder reached directly and through a link is reported once, under the
// path that comes first in natural order, the link's or its own.
TEST(ToolInputs, FolderReachedTwiceIsNamedByTheFirstPath) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(1);
  struct Case {
    const char* real;
    const char* link;
  };
  for (const Case& c : {Case{"b", "a"}, Case{"a", "b"}, Case{"scan10", "scan9"}}) {
    const std::string top = dir / (std::string(c.real) + "-" + c.link);
    fs::create_directories(top + "/" + c.real);
    for (const char* name : {"x1.pgm", "x2.pgm"})
      fs::copy_file(sample, top + "/" + c.real + "/" + name);
    fs::create_directory_symlink(c.real, top + "/" + c.link);
    const ToolRun run = RunTool({"quality", top});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string first = vamor_tool::NaturalLess(c.real, c.link) ? c.real : c.link;
    EXPECT_EQ(Lines(run.out).size(), 2u) << run.out;
    for (const std::string& line : Lines(run.out)) {
      EXPECT_EQ(line.rfind(top + "/" + first + "/x", 0), 0u) << line;
    }
  }
}

TEST(ToolInputs, DirectoriesWalkedInNaturalOrderSkippingHiddenAndFollowingLinks) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(1);
  fs::create_directories(dir / "scans/sub");
  fs::create_directories(dir / "scans/.cache");
  for (const char* name :
       {"a10.pgm", "a2.pgm", "A1.pgm", "sub/b.pgm", ".hidden.pgm", ".cache/c.pgm"}) {
    fs::copy_file(sample, dir / (std::string("scans/") + name));
  }
  fs::create_directory(dir / "linked");
  fs::create_directory_symlink(dir / "scans", dir / "linked/to-scans");
  fs::create_directory_symlink(dir / "linked", dir / "linked/loop");  // back to itself

  const auto names = [](const std::vector<vamor_tool::BatchInput>& inputs) {
    std::vector<std::string> out;
    for (const auto& in : inputs) out.push_back(in.error.empty() ? in.path : in.error);
    return out;
  };
  const std::string s = dir / "scans";
  EXPECT_EQ(
      names(vamor_tool::ExpandInputs({s})),
      (std::vector<std::string>{s + "/A1.pgm", s + "/a2.pgm", s + "/a10.pgm", s + "/sub/b.pgm"}));
  vamor_tool::WalkOptions flat;
  flat.recursive = false;
  EXPECT_EQ(names(vamor_tool::ExpandInputs({s}, flat)),
            (std::vector<std::string>{s + "/A1.pgm", s + "/a2.pgm", s + "/a10.pgm"}));
  // A folder holding only a link to a folder of images; the loop ends.
  const std::string l = dir / "linked";
  EXPECT_EQ(names(vamor_tool::ExpandInputs({l})),
            (std::vector<std::string>{l + "/to-scans/A1.pgm", l + "/to-scans/a2.pgm",
                                      l + "/to-scans/a10.pgm", l + "/to-scans/sub/b.pgm"}));

  const ToolRun run = RunTool({"quality", "--no-recursive", dir / "scans"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Lines(run.out).size(), 3u);
  // A hidden file named on its own is still scored.
  EXPECT_EQ(RunTool({"quality", dir / "scans/.hidden.pgm"}).status, 0);
}

// Files are listed by the type the folder states; links are followed, and a
// dangling link with an image name is reported once, without a spurious
// directory error after it.
TEST(ToolInputs, FileLinksFollowedAndDanglingOnesReported) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(1);
  fs::create_directories(dir / "scans");
  fs::copy_file(sample, dir / "scans/a.pgm");
  std::FILE* notes = std::fopen((dir / "scans/notes.txt").c_str(), "w");
  ASSERT_NE(notes, nullptr);
  std::fclose(notes);
  fs::create_symlink(dir / "scans/a.pgm", dir / "scans/link.pgm");
  fs::create_symlink(dir / "scans/none.pgm", dir / "scans/gone.pgm");
  const std::string s = dir / "scans";
  const std::vector<vamor_tool::BatchInput> inputs = vamor_tool::ExpandInputs({s});
  ASSERT_EQ(inputs.size(), 3u);
  EXPECT_EQ(inputs[0].path, s + "/a.pgm");
  EXPECT_EQ(inputs[0].error, "");
  EXPECT_EQ(inputs[1].path, s + "/link.pgm");
  EXPECT_EQ(inputs[1].error, "");
  EXPECT_EQ(inputs[2].path, s + "/gone.pgm");
  EXPECT_EQ(inputs[2].error, std::strerror(ENOENT));
}

TEST(ToolInputs, NaturalOrder) {
  const std::vector<std::pair<std::string, std::string>> ordered = {
      {"a2", "a10"},
      {"a02", "a10"},
      {"x9/y", "x10/a"},
      {"img", "img1"},
      {"a1b", "a1c"},
      {"a01", "a1"},  // equal values: the bytes decide
      // The names agree up to a place inside a digit run: the whole runs count.
      {"a19", "a100"},
      {"scans/0001_b9.pgm", "scans/0001_b10.pgm"},
      {"a1x", "a100"},
  };
  for (const auto& [first, second] : ordered) {
    SCOPED_TRACE(first + " < " + second);
    EXPECT_TRUE(vamor_tool::NaturalLess(first, second));
    EXPECT_FALSE(vamor_tool::NaturalLess(second, first));
  }
  EXPECT_FALSE(vamor_tool::NaturalLess("a5", "a5"));
}

// Rows of a JSONL run by file name.
std::map<std::string, std::string> RowsByFile(const std::string& out) {
  std::map<std::string, std::string> rows;
  for (const std::string& line : Lines(out)) {
    std::string file = Field(line, "file");
    rows[tool_test::BaseName(file.substr(1, file.size() - 2))] = line;
  }
  return rows;
}

TEST(ToolResolution, PlaceholderDensitiesFallBackWithOneWarning) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(0);
  const tool_test::Grey grey = tool_test::LoadPgm(sample);
  tool_test::WritePng(dir / "png72.png", grey, tool_test::Layout::kGrey8, 2835);  // 72 dpi
  tool_test::WriteBmp(dir / "bmp96.bmp", grey, tool_test::Layout::kGrey8, 96);
  tool_test::WriteTiff(dir / "tif1.tif", grey, tool_test::Layout::kGrey8, 1, 2);
  tool_test::WriteJpeg(dir / "jpeg-units0.jpg", grey, 1, 0);
  tool_test::WritePng(dir / "png500.png", grey, tool_test::Layout::kGrey8, 19685);  // 500 dpi
  const ToolRun pgm = RunTool({"quality", "--jsonl", sample});
  const ToolRun pgm1000 = RunTool({"quality", "--jsonl", "--dpi", "1000", sample});
  const std::string at500 = Field(pgm.out, "quality"), at1000 = Field(pgm1000.out, "quality");
  ASSERT_NE(at500, at1000);

  const ToolRun run = RunTool({"quality", "--jsonl", "--summary", dir.path()});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto rows = RowsByFile(run.out);
  ASSERT_EQ(rows.size(), 5u) << run.out;
  for (const char* name : {"png72.png", "bmp96.bmp", "tif1.tif", "jpeg-units0.jpg"}) {
    SCOPED_TRACE(name);
    const std::string& row = rows.at(name);
    EXPECT_EQ(Field(row, "dpi"), "500");
    EXPECT_EQ(Field(row, "dpiSource"), "\"ignored-file\"");
    // The JPEG is lossy; the others hold the very pixels of the PGM.
    if (std::string(name) != "jpeg-units0.jpg") {
      EXPECT_EQ(Field(row, "quality"), at500);
    }
  }
  EXPECT_EQ(Field(rows.at("png500.png"), "dpiSource"), "\"file\"");
  // One warning for the batch, with the count; the summary counts sources.
  std::vector<std::string> warnings;
  for (const std::string& line : Lines(run.err)) {
    if (line.find("placeholder") != std::string::npos) warnings.push_back(line);
  }
  ASSERT_EQ(warnings.size(), 1u) << run.err;
  EXPECT_EQ(warnings[0].rfind("vamor: 4 files stated a placeholder", 0), 0u) << warnings[0];
  EXPECT_NE(run.err.find("dpi source: 1 file, 4 ignored-file"), std::string::npos) << run.err;

  // --default-dpi moves the fallback; --file-dpi trust takes the files' values.
  const ToolRun moved = RunTool({"quality", "--jsonl", "--default-dpi", "1000", dir / "bmp96.bmp"});
  EXPECT_EQ(Field(moved.out, "dpi"), "1000");
  EXPECT_EQ(Field(moved.out, "quality"), at1000);
  // 72 dpi is within the extraction's range for a small image.
  tool_test::WritePng(dir / "small72.png", tool_test::LoadPgm(tool_test::SampleImages().at(1)),
                      tool_test::Layout::kGrey8, 2835);
  const ToolRun trusted =
      RunTool({"quality", "--jsonl", "--file-dpi", "trust", dir / "small72.png", dir / "tif1.tif"});
  EXPECT_EQ(trusted.status, 1);
  const std::vector<std::string> trustedRows = Lines(trusted.out);
  ASSERT_EQ(trustedRows.size(), 2u);
  EXPECT_EQ(Field(trustedRows[0], "dpi"), "72");
  EXPECT_EQ(Field(trustedRows[0], "dpiSource"), "\"file\"");
  EXPECT_NE(Field(trustedRows[1], "error").find("resolution 1 dpi (file) outside"),
            std::string::npos);
  EXPECT_EQ(trusted.err.find("placeholder"), std::string::npos);
}

TEST(ToolResolution, ListLinesCarryTheirResolution) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(0);
  const std::string at1000 =
      Field(RunTool({"quality", "--jsonl", "--dpi", "1000", sample}).out, "quality");
  const std::string at500 = Field(RunTool({"quality", "--jsonl", sample}).out, "quality");
  ASSERT_NE(at1000, at500);
  WriteText(dir / "list", ListText({sample + "\t1000", sample, sample + "\tabc"}));
  const ToolRun run = RunTool({"quality", "--jsonl", "--files-from", dir / "list"});
  EXPECT_EQ(run.status, 1);
  const std::vector<std::string> rows = Lines(run.out);
  ASSERT_EQ(rows.size(), 3u) << run.out;
  EXPECT_EQ(Field(rows[0], "dpi"), "1000");
  EXPECT_EQ(Field(rows[0], "dpiSource"), "\"list\"");
  EXPECT_EQ(Field(rows[0], "quality"), at1000);
  EXPECT_EQ(Field(rows[1], "dpiSource"), "\"default\"");
  EXPECT_NE(Field(rows[2], "error").find("bad resolution 'abc'"), std::string::npos) << rows[2];
  // --dpi still wins over every file.
  const ToolRun forced =
      RunTool({"quality", "--jsonl", "--dpi", "500", "--files-from", dir / "list"});
  EXPECT_EQ(Field(Lines(forced.out).at(0), "dpiSource"), "\"option\"");
  EXPECT_EQ(Field(Lines(forced.out).at(0), "quality"), at500);
}

}  // namespace
