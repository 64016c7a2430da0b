// 'vamor compare' and 'vamor identify' on every kind of print file, pair
// lists, and input they refuse.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commands/compared_prints.h"
#include "tool_test_support.h"

namespace {

using tool_test::RunTool;

// Two samples of different fingers with enough minutiae to compare.
struct Samples {
  // Paths of the two images; one stays empty if no sample matches.
  std::string a, b;
};
// Picks the images by parts of their paths, so renaming a sample file also means changing the text
// searched for here.
Samples TwoSamples() {
  const std::vector<std::string> all = tool_test::SampleImages();
  // The SFinGe and FVC samples: dozens of minutiae each.
  Samples s;
  for (const std::string& path : all) {
    if (path.find("sfinge") != std::string::npos) s.a = path;
    if (path.find("fvc2002-db1") != std::string::npos) s.b = path;
  }
  return s;
}

// For comparisons that must succeed. A failed run is reported and gives -1, so the caller can go
// on without parsing empty output.
int Score(const std::vector<std::string>& args) {
  const auto run = RunTool(args);
  EXPECT_EQ(run.status, 0) << run.err;
  return run.status == 0 ? std::stoi(run.out) : -1;
}

// Stores the minutiae of one image in four kinds of file and compares each with that image. The
// score against another finger shows how far apart a match and a mismatch must lie.
TEST(ToolCompare, EveryKindOfFileComparesWithTheImageItCameFrom) {
  const Samples s = TwoSamples();
  ASSERT_FALSE(s.a.empty() || s.b.empty());
  tool_test::ScratchDir dir;
  ASSERT_EQ(RunTool({"extract", "-o", dir / "a.tpl", s.a}).status, 0);
  for (const char* format : {"iso", "ansi", "xyt"}) {
    // Each file is named after its format, so the loop below can use the same words as paths.
    ASSERT_EQ(RunTool({"extract", "--format", format, "-o", dir / format, s.a}).status, 0);
  }
  EXPECT_EQ(Score({"compare", s.a, s.a}), 10000);
  const int other = Score({"compare", s.a, s.b});
  // Swapping probe and gallery must not change the score, even for prints that do not match.
  EXPECT_EQ(Score({"compare", s.b, s.a}), other);
  for (const std::string file : {"a.tpl", "iso", "ansi", "xyt"}) {
    const int same = Score({"compare", dir / file, s.a});
    // The files need not reach the 10000 of the image against itself, since an export may round or
    // drop details; 8000 is the least accepted.
    EXPECT_GE(same, 8000) << file;
    EXPECT_GT(same, 4 * other) << file;
    EXPECT_EQ(Score({"compare", s.a, dir / file}), same) << file;
  }
}

TEST(ToolCompare, PairsAreScoredInOrderWithFailuresLeftEmpty) {
  const Samples s = TwoSamples();
  tool_test::ScratchDir dir;
  const std::string list = dir / "pairs.tsv";
  const std::string text =
      s.a + "\t" + s.b + "\n\n" + s.a + "\t" + s.a + "\n" + s.b + "\t" + dir / "missing.pgm" + "\n";
  // The list holds three pairs and a blank line, which must yield neither a row nor an error. The
  // last pair names a missing file.
  tool_test::WriteBytes(list, std::vector<uint8_t>(text.begin(), text.end()));
  // Two workers may finish in either order, yet the rows must follow the list.
  const auto plain = RunTool({"compare", "-j", "2", "--pairs", list});
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.err.find("missing.pgm"), std::string::npos) << plain.err;
  const std::string other = std::to_string(Score({"compare", s.a, s.b}));
  // The failed pair keeps its line, with nothing after the last tab, so row n still belongs to
  // pair n. The / binds tighter than +, so the path is built before the text is joined.
  EXPECT_EQ(plain.out, s.a + "\t" + s.b + "\t" + other + "\n" + s.a + "\t" + s.a + "\t10000\n" +
                           s.b + "\t" + dir / "missing.pgm" + "\t\n");
  // The failure also sets the status when rows go to a file, and that file must still be written
  // with the pairs that succeeded.
  const auto csv = RunTool({"compare", "--pairs", list, "--csv", "-o", dir / "out.csv"});
  EXPECT_EQ(csv.status, 1);
  const auto written = tool_test::ReadBytes(dir / "out.csv");
  const std::string rows(written.begin(), written.end());
  EXPECT_EQ(rows.substr(0, rows.find('\n')), "probe,gallery,score");
  EXPECT_NE(rows.find(s.a + "," + s.a + ",10000\n"), std::string::npos) << rows;

  // A line without two names is refused naming it, one holding only a tab
  // among them; a list with no pair at all is refused too.
  for (const auto& [bad, message] : std::vector<std::pair<std::string, std::string>>{
           {"a\n", "line 1 of"},
           {s.a + "\t" + s.b + "\n\t\n", "line 2 of"},
           {"\n  \n", "no pairs in the --pairs file"},
           {"", "no pairs in the --pairs file"},
       }) {
    // The same list file is overwritten for each case.
    tool_test::WriteBytes(list, std::vector<uint8_t>(bad.begin(), bad.end()));
    const auto run = RunTool({"compare", "--pairs", list});
    EXPECT_EQ(run.status, 1) << bad;
    // A bad second line must also hold back the valid pair before it, so the list is checked
    // before any score is printed.
    EXPECT_EQ(run.out, "") << bad;
    EXPECT_NE(run.err.find(message), std::string::npos) << run.err;
  }
}

// Builds one file per way of being unreadable and compares each with a good image, so the cause
// can lie only with the first file.
TEST(ToolCompare, RefusesWhatIsNoPrintWithItsCause) {
  const Samples s = TwoSamples();
  tool_test::ScratchDir dir;
  ASSERT_EQ(RunTool({"extract", "-o", dir / "a.tpl", s.a}).status, 0);
  ASSERT_EQ(RunTool({"extract", "--format", "iso", "-o", dir / "a.iso", s.a}).status, 0);
  std::vector<uint8_t> truncated = tool_test::ReadBytes(dir / "a.tpl");
  truncated.resize(truncated.size() / 2);
  tool_test::WriteBytes(dir / "truncated.tpl", truncated);
  std::vector<uint8_t> iso2011 = tool_test::ReadBytes(dir / "a.iso");
  // Overwrites the version digits that follow the four-byte format identifier. The rest stays as
  // exported, so the version alone has to cause the refusal.
  iso2011[4] = '0', iso2011[5] = '3', iso2011[6] = '0';
  tool_test::WriteBytes(dir / "v030.iso", iso2011);
  tool_test::WriteBytes(dir / "empty.xyt", {'\n'});
  // Two numbers, where an xyt line needs at least x, y and the angle.
  tool_test::WriteBytes(dir / "bad.xyt", {'1', ' ', '2', '\n'});
  tool_test::WriteBytes(dir / "empty", {});
  struct Case {
    const char* file;
    const char* cause;
  } cases[] = {{"truncated.tpl", "as a template"},
               {"v030.iso", "minutia record that cannot be read"},
               {"empty.xyt", "no minutiae"},
               {"bad.xyt", "line 1 of the xyt file"},
               {"empty", "empty file"},
               {"none.pgm", "No such file"}};
  for (const Case& c : cases) {
    const auto run = RunTool({"compare", dir / c.file, s.a});
    EXPECT_EQ(run.status, 1) << c.file;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << c.file << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.file;
  }
  // These three are errors of the command line: one print alone, --csv without a list of pairs,
  // and a search without a gallery.
  EXPECT_EQ(RunTool({"compare", s.a}).status, 2);
  EXPECT_EQ(RunTool({"compare", "--csv", s.a, s.b}).status, 2);
  EXPECT_EQ(RunTool({"identify", s.a}).status, 2);
  // A gallery of empty folders is a failed search, not an empty ranking.
  const std::string emptyFolder = dir / "gallery";
  std::filesystem::create_directory(emptyFolder);
  // Naming the folder twice shows that several empty ones are still no gallery.
  const auto none = RunTool({"identify", s.a, emptyFolder, emptyFolder});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(none.err.find("no gallery prints"), std::string::npos) << none.err;
  EXPECT_EQ(none.out, "");
}

TEST(ToolCompare, IdentifyRanksTheSamePrintFirst) {
  const Samples s = TwoSamples();
  tool_test::ScratchDir dir;
  ASSERT_EQ(RunTool({"extract", "--format", "xyt", "-o", dir / "a.xyt", s.a}).status, 0);
  // The xyt export scores 10000 too; ties keep the gallery's order.
  const auto run = RunTool({"identify", s.a, s.b, s.a, dir / "a.xyt"});
  ASSERT_EQ(run.status, 0) << run.err;
  // A line holds rank, score and path. The image precedes its xyt export in the gallery and so
  // wins the tie at 10000.
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "1\t10000\t" + s.a);
  EXPECT_NE(run.out.find("\t" + dir / "a.xyt\n"), std::string::npos);
  // A line of rank 3 shows that the poor match is listed too and not dropped.
  EXPECT_NE(run.out.find("\n3\t"), std::string::npos);
  const auto one = RunTool({"identify", "--top", "1", s.a, s.b, s.a});
  EXPECT_EQ(one.out, "1\t10000\t" + s.a + "\n");
}

// NBIS's own xyt files of the development images, read in their frame at the
// image's resolution: each image scores higher against the file of its own
// minutiae than against any other image's, and above the threshold of a
// false match rate of 1 %.
TEST(ToolCompare, ImagesMatchTheNbisXytFilesOfTheirOwnMinutiae) {
  const std::string data = VAMOR_TESTDATA_DIR;
  std::ifstream index(data + "/fingerprints/index.tsv");
  if (!index || !std::ifstream(data + "/nbis-minutiae/README.md")) {
    GTEST_SKIP() << "no development images with NBIS minutiae in " << data;
  }
  // Grouped because --dpi applies to a whole run, so each resolution needs a run of its own.
  std::map<std::string, std::vector<std::string>> byDpi;  // dpi -> image base names
  std::vector<std::string> all;
  std::string line;
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string file, w, h, dpi;
    fields >> file >> w >> h >> dpi;
    // Removes the four characters of the .pgm extension.
    const std::string base = file.substr(0, file.size() - 4);
    if (!std::ifstream(data + "/nbis-minutiae/" + base + ".xyt")) continue;
    byDpi[dpi].push_back(base);
    all.push_back(base);
  }
  // Keeps the test from passing on a handful of files if the index or the folder is incomplete.
  ASSERT_GT(all.size(), 20u);
  tool_test::ScratchDir dir;
  std::map<std::string, int> own, bestOther;
  for (const auto& group : byDpi) {
    std::string pairs;
    for (const std::string& image : group.second) {
      for (const std::string& other : all) {
        // Pairs each image of the group with the minutiae of all images, its own among them.
        pairs += data + "/fingerprints/" + image + ".pgm\t" + data + "/nbis-minutiae/" + other +
                 ".xyt\n";
      }
    }
    // The status is not checked, because a pair without a score makes it 1 and such pairs are
    // allowed below.
    const auto run = RunTool({"compare", "--dpi", group.first, "--pairs", "-"}, pairs);
    std::istringstream rows(run.out);
    for (const std::string& image : group.second) {
      // Must run in the same nested order as the loops that built the list, since rows are matched
      // to pairs by position alone.
      for (const std::string& other : all) {
        ASSERT_TRUE(std::getline(rows, line));
        const std::string score = line.substr(line.rfind('\t') + 1);
        if (score.empty()) continue;  // an image without minutiae
        if (other == image) {
          own[image] = std::stoi(score);
        } else {
          // A new entry starts at 0, so the first score is compared with 0.
          bestOther[image] = std::max(bestOther[image], std::stoi(score));
        }
      }
    }
  }
  ASSERT_GT(own.size(), 20u);
  int aboveThreshold = 0;
  for (const auto& entry : own) {
    EXPECT_GT(entry.second, bestOther[entry.first]) << entry.first;
    if (entry.second >= 2100) ++aboveThreshold;
  }
  // At least 90 % in whole numbers: of 21 images 19 must pass, as 190 reaches 189 and 180 does
  // not.
  EXPECT_GE(aboveThreshold * 10, static_cast<int>(own.size()) * 9);
}

TEST(ToolCompare, XytLinesTurnIntoTheMatchersFrame) {
  std::vector<vamor::MatchMinutia> m;
  std::string error;
  // theta 180 is direction 0 (growing x), theta 90 direction 60 (down the
  // image); rows count down from the largest y.
  ASSERT_TRUE(vamor_tool::ParseXytMinutiae("10 30 180 50\n\n20 10 90\r\n", &m, &error)) << error;
  // Two entries from three lines: the blank one is skipped and the carriage return does not spoil
  // the last field.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].x, 10);
  // The largest y is 30, so that row becomes 0 and the row at 10 becomes 30 - 10 = 20.
  EXPECT_EQ(m[0].y, 0);
  EXPECT_EQ(m[0].direction, 0);
  EXPECT_EQ(m[1].y, 20);
  EXPECT_EQ(m[1].direction, 60);
  // In turn: too many fields, too few, a negative coordinate and a field that is no number.
  for (const char* bad : {"1 2 3 4 5\n", "1 2\n", "-1 2 3\n", "1 x 3\n"}) {
    EXPECT_FALSE(vamor_tool::ParseXytMinutiae(bad, &m, &error)) << bad;
    EXPECT_NE(error.find("line 1"), std::string::npos) << error;
  }
  // The recognition looks at the kind of content only: a negative number still counts as xyt here,
  // though the parser refuses one. Blank text alone does not count.
  EXPECT_TRUE(vamor_tool::LooksLikeXyt({'1', ' ', '-', '2', '\n'}));
  EXPECT_FALSE(vamor_tool::LooksLikeXyt({'F', 'M', 'R', 0}));
  EXPECT_FALSE(vamor_tool::LooksLikeXyt({' ', '\n'}));
}

}  // namespace
