// `vamor evaluate` run as a user runs it: on the shared FVC comparison sets,
// on images it scores itself, and on bad tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tool_test_support.h"

namespace {

using tool_test::Lines;
using tool_test::RunTool;
using tool_test::ScratchDir;
using tool_test::ToolRun;

// Built from the compile-time VAMOR_TESTDATA_DIR. A checkout without this folder skips the
// shared-set test instead of failing it.
const std::string kComparisonsDir = std::string(VAMOR_TESTDATA_DIR) + "/comparisons";

std::string Text(const std::string& path) {
  const std::vector<uint8_t> bytes = tool_test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// The text is written byte for byte, with no newline added. The line numbers expected in error
// messages therefore follow directly from the newlines in the literals below.
void WriteText(const std::string& path, const std::string& text) {
  tool_test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The number after `key` in a JSON text, found after each of `anchors` in
// turn; NaN when absent.
double NumberAfter(const std::string& json, const std::vector<std::string>& anchors,
                   const std::string& key) {
  // This is a forward text search, not a JSON parser: each anchor moves `at` to its own start, and
  // the first key after the last anchor wins, whatever object it sits in. The order of the anchors
  // must follow the order of the output. A missing anchor or key ends as NaN, which fails the
  // equality, near and ordering checks made on it.
  size_t at = 0;
  for (const std::string& anchor : anchors) {
    at = json.find(anchor, at);
    if (at == std::string::npos) return std::nan("");
  }
  at = json.find("\"" + key + "\":", at);
  if (at == std::string::npos) return std::nan("");
  // The 3 skips the two quotes and the colon: for key "area" the number starts 4 + 3 = 7
  // characters after the opening quote. strtod stops at the following comma or brace. A value that
  // is no number, such as null, would read as 0, not NaN.
  return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// One comparison set and its expected figures. The name serves twice: it completes the file names
// and becomes the sensor value in the pooled table, so it is also the group key searched for in
// the grouped JSON.
struct SharedSet {
  const char* name;
  double fnmr;  // 19 and 10 of 280 genuine fail at the 1 % threshold, 21
  double vamorArea;
  double nfiq1Area;
};

// The areas were computed by a separate script from the same files (the
// expected curve over ties, the threshold as the lowest score above the
// 29th highest of 2,880 impostor scores).
TEST(ToolEvaluate, SharedFvcSets) {
  if (!std::filesystem::exists(kComparisonsDir)) {
    GTEST_SKIP() << kComparisonsDir << " is absent: the shared comparison sets are not checked";
  }
  ScratchDir dir;
  // These headers are written by hand while the rows below are copied unchanged from the set
  // files, so the columns here must stay in the files' order. The sensor column is the one added,
  // and it comes last because its value is appended to each row.
  std::string pooled = "probe,gallery,score,genuine\n";
  std::string pooledQualities = "image,finger,impression,dpi,vamor_quality,nfiq1,sensor\n";
  for (const SharedSet& set :
       {SharedSet{"db1", 19.0 / 280, 0.7569909186415881, 0.8760309559933867},
        SharedSet{"db2", 10.0 / 280, 0.32761417357820133, 0.5902326905429938}}) {
    SCOPED_TRACE(set.name);
    const std::string base = kComparisonsDir + "/fvc2002-" + set.name + "-b-";
    const ToolRun run = RunTool({"evaluate", "-c", base + "bozorth3.csv", "-q",
                                 base + "qualities.csv", "--lower-better", "nfiq1", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string& json = run.out;
    EXPECT_EQ(NumberAfter(json, {"{"}, "genuine"), 280);
    EXPECT_EQ(NumberAfter(json, {"{"}, "impostor"), 2880);
    // 1 % of 2,880 impostor comparisons is 28.8, so at most 28 may match. The threshold therefore
    // has to lie above the 29th highest impostor score, which gives 21 for both sets.
    EXPECT_EQ(NumberAfter(json, {"{"}, "threshold"), 21);
    // The FNMR is a plain ratio of counts, 19 / 280 or 10 / 280, so the tolerance leaves room for
    // rounding alone. The areas come from long sums and get 1e-12.
    EXPECT_NEAR(NumberAfter(json, {"{"}, "fnmr"), set.fnmr, 1e-15);
    EXPECT_NEAR(NumberAfter(json, {"\"qualities\"", "\"vamor_quality\":{"}, "area"), set.vamorArea,
                1e-12);
    EXPECT_NEAR(NumberAfter(json, {"\"qualities\"", "\"nfiq1\":{"}, "area"), set.nfiq1Area, 1e-12);
    // The same again: resampling is seeded, so every figure repeats.
    EXPECT_EQ(RunTool({"evaluate", "-c", base + "bozorth3.csv", "-q", base + "qualities.csv",
                       "--lower-better", "nfiq1", "--json", "-j", "3"})
                  .out,
              json);
    std::vector<std::string> lines = Lines(Text(base + "bozorth3.csv"));
    // Starting at 1 drops each file's own header, which would otherwise land as a data row in the
    // middle of the pooled table.
    for (size_t i = 1; i < lines.size(); ++i) pooled += lines[i] + "\n";
    lines = Lines(Text(base + "qualities.csv"));
    for (size_t i = 1; i < lines.size(); ++i) pooledQualities += lines[i] + "," + set.name + "\n";
  }

  // Both sets in one table, each sensor a group: each group gives its own
  // figures again, beside the pooled ones; the plot and the curves are written.
  WriteText(dir / "pooled.csv", pooled);
  WriteText(dir / "qualities.csv", pooledQualities);
  const ToolRun run = RunTool({"evaluate", "-c", dir / "pooled.csv", "-q", dir / "qualities.csv",
                               "--lower-better", "nfiq1", "--group", "sensor", "--json", "--plot",
                               dir / "plot.png", "--csv", dir / "curves.csv", "--fmr", "0.01,0.1"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(NumberAfter(run.out, {"{"}, "genuine"), 560);
  // The group anchor has to come first, since the quality name occurs again under the other
  // groups. The first area after it is compared with the figure the set gave on its own at the 1 %
  // threshold, so 0.01 should stay the first rate in --fmr.
  EXPECT_NEAR(NumberAfter(run.out, {"\"db1\":{", "\"vamor_quality\":{"}, "area"),
              0.7569909186415881, 1e-12);
  EXPECT_NEAR(NumberAfter(run.out, {"\"db2\":{", "\"vamor_quality\":{"}, "area"),
              0.32761417357820133, 1e-12);
  EXPECT_NE(run.out.find("\"operating_points\":[{\"fmr\":0.01"), std::string::npos);
  // The comma after 0.1 makes the match exact: without it, a rate such as 0.15 would pass too.
  EXPECT_NE(run.out.find("{\"fmr\":0.1,"), std::string::npos);
  const std::vector<uint8_t> png = tool_test::ReadBytes(dir / "plot.png");
  ASSERT_GT(png.size(), 8u);
  // Bytes 1 to 3 of the PNG signature spell its name, after a first byte that is not text. The
  // size check before this keeps the iterators inside the buffer.
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // One header and, for 2 rates and 3 curves, 169 + 85 + 85 = 339 steps make 1 + 6 x 339 = 2035
  // lines.
  const std::vector<std::string> curves = Lines(Text(dir / "curves.csv"));
  ASSERT_FALSE(curves.empty());
  EXPECT_EQ(curves[0], "group,fmr,threshold,curve,rejected,fraction_rejected,fnmr");
  // Per group and rate: two columns and the ideal, steps 0..84 (30 % of 280),
  // and 0..168 pooled.
  EXPECT_EQ(curves.size(), 1u + 2 * 3 * (169 + 85 + 85));
}

TEST(ToolEvaluate, ScoresTheImagesAsTheQualityCommandDoes) {
  ScratchDir dir;
  std::vector<std::string> names;
  for (const std::string& sample : tool_test::SampleImages()) {
    names.push_back(tool_test::StripExtension(tool_test::BaseName(sample)));
  }
  // The table below uses names[0] to names[4], so fewer than five samples must stop the test here.
  ASSERT_GE(names.size(), 5u);
  // The scores and genuine flags are made up and say nothing about the sample fingers. The genuine
  // score 8 lies below the impostor scores 20 and 10, so a threshold that keeps those out fails
  // one genuine comparison of two and leaves the quality something to predict.
  const std::string comparisons = "probe,gallery,score,genuine\n" + names[0] + "," + names[1] +
                                  ",50,1\n" + names[2] + "," + names[3] + ",8,1\n" + names[0] +
                                  "," + names[2] + ",20,0\n" + names[1] + "," + names[3] +
                                  ",10,0\n" + names[4] + "," + names[0] + ",5,0\n";
  WriteText(dir / "c.csv", comparisons);
  const ToolRun scored = RunTool({"evaluate", "-c", dir / "c.csv", "--json", VAMOR_SAMPLES_DIR});
  ASSERT_EQ(scored.status, 0) << scored.err;
  // The same through a table of `vamor quality`'s own scores.
  const ToolRun quality = RunTool({"quality", "--plain", VAMOR_SAMPLES_DIR});
  ASSERT_EQ(quality.status, 0) << quality.err;
  std::string table = "image,vamor_quality\n";
  for (const std::string& line : Lines(quality.out)) {
    const size_t tab = line.find('\t');
    table += line.substr(0, tab) + "," + line.substr(tab + 1) + "\n";
  }
  WriteText(dir / "q.csv", table);
  const ToolRun read = RunTool({"evaluate", "-c", dir / "c.csv", "-q", dir / "q.csv", "--json"});
  ASSERT_EQ(read.status, 0) << read.err;
  EXPECT_EQ(scored.out, read.out);
  EXPECT_NE(scored.out.find("\"vamor_quality\":{"), std::string::npos);

  // A name that is no file below the folders given is refused with its line.
  WriteText(dir / "missing.csv", comparisons + names[0] + ",nowhere,3,0\n");
  const ToolRun missing =
      RunTool({"evaluate", "-c", dir / "missing.csv", "--json", VAMOR_SAMPLES_DIR});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("missing.csv line 7: image 'nowhere' has no quality"),
            std::string::npos)
      << missing.err;
}

TEST(ToolEvaluate, ComparesTheImagesWithTheMatcherWithoutAComparisonFile) {
  const std::string matching = std::string(VAMOR_TESTDATA_DIR) + "/matching";
  if (!std::filesystem::exists(matching)) {
    GTEST_SKIP() << matching << " is absent: the matcher's comparisons are not checked";
  }
  // The 38 FVC2000 DB1 B images of the folder: 10 fingers, 8 of 4
  // impressions and 2 of 3, so 54 genuine pairs of 703.
  ScratchDir dir;
  std::filesystem::create_directory(dir / "db1");
  for (const auto& entry : std::filesystem::directory_iterator(matching)) {
    const std::string name = entry.path().filename().string();
    if (name.find("fvc2000-db1-b_") != std::string::npos) {
      // A symlink stores its target as given, so VAMOR_TESTDATA_DIR must be an absolute path: a
      // relative one would be resolved from the scratch folder. The links give the tool a folder
      // holding just the chosen database.
      std::filesystem::create_symlink(entry.path(), dir / ("db1/" + name));
    }
  }
  const ToolRun one = RunTool({"evaluate", "--name-pattern", "*_FINGER_IMPRESSION", "--json", "-j",
                               "1", "--resamples", "100", dir / "db1"});
  ASSERT_EQ(one.status, 0) << one.err;
  // Four impressions give 6 pairs and three give 3, so 8 x 6 + 2 x 3 = 54 are genuine. Each pair
  // counts once, in one direction: 38 x 37 / 2 = 703, and 703 - 54 = 649 are impostors.
  EXPECT_EQ(NumberAfter(one.out, {"{"}, "genuine"), 54);
  EXPECT_EQ(NumberAfter(one.out, {"{"}, "impostor"), 649);
  EXPECT_EQ(NumberAfter(one.out, {"{"}, "subjects"), 10);
  const double area = NumberAfter(one.out, {"\"vamor_quality\":{"}, "area");
  EXPECT_GT(area, 0);
  EXPECT_LT(area, 1);
  // Threads share out the pairs; every score stays in its place.
  EXPECT_EQ(RunTool({"evaluate", "--name-pattern", "*_FINGER_IMPRESSION", "--json", "-j", "4",
                     "--resamples", "100", dir / "db1"})
                .out,
            one.out);
  // The scores are those of `vamor compare`: with two impressions alone and
  // no impostor, the threshold is their one score.
  std::filesystem::create_directory(dir / "pair");
  std::vector<std::string> pair;
  // Directory order is unspecified, so which two impressions of finger 101 are taken may vary. The
  // check holds for whichever pair it is, because both commands below get the same two images.
  for (const auto& entry : std::filesystem::directory_iterator(dir / "db1")) {
    const std::string name = entry.path().filename().string();
    if (name.find("_101_") != std::string::npos && pair.size() < 2) {
      pair.push_back(dir / ("pair/" + name));
      // The new link copies the target of the old one and so points straight at the test data, not
      // at another link.
      std::filesystem::create_symlink(std::filesystem::read_symlink(entry.path()), pair.back());
    }
  }
  ASSERT_EQ(pair.size(), 2u);
  const ToolRun compared = RunTool({"compare", pair[0], pair[1]});
  ASSERT_EQ(compared.status, 0) << compared.err;
  const ToolRun alone = RunTool({"evaluate", "--name-pattern", "*_FINGER_IMPRESSION", "--json",
                                 "--resamples", "0", dir / "pair"});
  ASSERT_EQ(alone.status, 0) << alone.err;
  EXPECT_EQ(NumberAfter(alone.out, {"{"}, "threshold"), std::stod(compared.out));

  // Without a comparison file or a name pattern nothing tells which images share a finger. That is
  // a usage error, status 2, while bad table contents give status 1.
  const ToolRun unnamed = RunTool({"evaluate", dir / "db1"});
  EXPECT_EQ(unnamed.status, 2);
  EXPECT_NE(unnamed.err.find("give --name-pattern or --identity-column"), std::string::npos)
      << unnamed.err;
}

// When no genuine comparison fails, the summary says the area is undefined
// rather than printing a bare "nan".
TEST(ToolEvaluate, SummaryNamesAnUndefinedArea) {
  ScratchDir dir;
  WriteText(dir / "q.csv", "image,q\na1,1\na2,2\nb1,3\nb2,4\n");
  // The lowest score above the impostor's 5 is 80, and both genuine scores, 90 and 80, reach it.
  // The FNMR is 0 of 2, so there are no failures for an area to be measured against.
  WriteText(dir / "c.csv", "probe,gallery,score,genuine\na1,a2,90,1\nb1,b2,80,1\na1,b1,5,0\n");
  const ToolRun run =
      RunTool({"evaluate", "-c", dir / "c.csv", "-q", dir / "q.csv", "--resamples", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("nan"), std::string::npos) << run.out;
  size_t rows = 0;
  for (const std::string& line : Lines(run.out)) {
    // Either prefix is at least six characters long, so taking the last three cannot run off the
    // start of the line. Counting the rows keeps the test from passing when the summary prints
    // neither of them.
    if (line.rfind("    q ", 0) == 0 || line.rfind("    ideal ", 0) == 0) {
      EXPECT_EQ(line.substr(line.size() - 3), "n/a") << line;
      ++rows;
    }
  }
  EXPECT_EQ(rows, 2u) << run.out;
}

// A count of one is written in the singular.
TEST(ToolEvaluate, SummaryCountsOneInTheSingular) {
  ScratchDir dir;
  WriteText(dir / "q.csv", "image,q\na1,1\na2,2\nb1,3\nb2,4\n");
  struct Case {
    const char* table;
    const char* fmr;
    const char* counts;     // the first line
    const char* threshold;  // the start of the second
  };
  // In the first case no false match is allowed, so the threshold is 90, the lowest score above 5.
  // The quality table also lists b2, but the count is 3 images because b2 is not compared, and b1,
  // seen just in an impostor comparison, adds no subject. In the second, a rate of 0.5 lets one of
  // two impostors match: the threshold is the lowest score above 4, which is 5, and a score equal
  // to the threshold counts as a match.
  for (const Case& c : {
           Case{"probe,gallery,score,genuine\na1,a2,90,1\na1,b1,5,0\n", "0.01",
                "all: 1 genuine and 1 impostor comparison, 3 images, 1 subject",
                "  FMR 1 %: threshold 90 (0 false matches), FNMR 0.00 % (0 of 1)"},
           Case{"probe,gallery,score,genuine\na1,a2,90,1\na1,b1,5,0\nb1,b2,80,1\na2,b2,4,0\n",
                "0.5", "all: 2 genuine and 2 impostor comparisons, 4 images, 2 subjects",
                "  FMR 50 %: threshold 5 (1 false match), FNMR 0.00 % (0 of 2)"},
       }) {
    WriteText(dir / "c.csv", c.table);
    const ToolRun run = RunTool(
        {"evaluate", "-c", dir / "c.csv", "-q", dir / "q.csv", "--fmr", c.fmr, "--resamples", "0"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 2u) << run.out;
    EXPECT_EQ(lines[0], c.counts);
    // rfind at position 0 tests for a prefix, so the summary may add text after the FNMR.
    EXPECT_EQ(lines[1].rfind(c.threshold, 0), 0u) << lines[1];
  }
}

TEST(ToolEvaluate, RefusesBadInputNamingTheLine) {
  ScratchDir dir;
  WriteText(dir / "q.csv", "image,q\na1,1\na2,2\nb1,3\n");
  // In a message, $ stands for the path of the comparison table and @ for that of the quality
  // table, as both are known only at run time. Every message needs a $, since the replacement
  // below throws without one.
  struct Case {
    const char* table;
    int status;
    const char* message;
  };
  for (const Case& c : {
           Case{"probe,gallery,score,genuine\na1,a2,5,1\na1,b1,x,0\n", 1,
                "vamor evaluate: $ line 3: the score 'x' is not a number\n"},
           Case{"probe,gallery,genuine\na1,a2,1\n", 1,
                "vamor evaluate: $ line 1: no column 'score' (the header names probe, gallery, "
                "genuine)\n"},
           Case{"probe,gallery,score,genuine\na1,a2,5,1\na1,b1,5,0,x\n", 1,
                "vamor evaluate: $ line 3: 5 fields, 4 fields in the header\n"},
           Case{"a1,a2,5,1\na1,b1,5,0,1\n", 1,
                "vamor evaluate: $ line 2: 5 fields, 4 fields in the first row\n"},
           Case{"probe,gallery,score,genuine\na1,a2,5,1\nc1,a2,5,0\n", 1,
                "vamor evaluate: $ line 3: image 'c1' has no quality in @\n"},
       }) {
    WriteText(dir / "c.csv", c.table);
    const ToolRun run = RunTool({"evaluate", "-c", dir / "c.csv", "-q", dir / "q.csv"});
    std::string message = c.message;
    message.replace(message.find('$'), 1, dir / "c.csv");
    if (message.find('@') != std::string::npos)
      message.replace(message.find('@'), 1, dir / "q.csv");
    EXPECT_EQ(run.status, c.status);
    // The whole of standard error is compared, and standard output must be empty: a refused table
    // leaves no partial results behind.
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(run.out, "");
  }
  const ToolRun none = RunTool({"evaluate", "-q", dir / "q.csv"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no comparison file given (--comparisons FILE), nor images"),
            std::string::npos)
      << none.err;
  // c.csv still holds the table of the last case. The first rate, 0.01, is valid, so the message
  // has to single out the second value of the list.
  const ToolRun badRate = RunTool({"evaluate", "-c", dir / "c.csv", "--fmr", "0.01,2"});
  EXPECT_EQ(badRate.status, 2);
  EXPECT_NE(badRate.err.find("bad --fmr value '2'"), std::string::npos) << badRate.err;
}

}  // namespace
