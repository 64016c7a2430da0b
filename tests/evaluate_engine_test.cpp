// The evaluation engine on small sets whose error-versus-reject figures are
// worked out by hand, and its refusals of bad input.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <new>
#include <string>
#include <vector>

#include "comparison_input.h"
#include "delimited_text.h"
#include "evaluation.h"
#include "evaluation_report.h"
#include "name_pattern.h"
#include "shared_work.h"

namespace vamor_evaluate {
namespace {

// Four fingers a..d, two impressions each: four genuine comparisons (a 5,
// b 25, c 45, d 35) and four impostors (10, 20, 30, 40). Pair qualities:
// a 10, b 20, c 30, d 40.
const char kComparisons[] =
    "probe,gallery,score,genuine\n"
    "a1,a2,5,1\n"
    "b1,b2,25,1\n"
    "c1,c2,45,1\n"
    "d1,d2,35,1\n"
    "a1,b1,10,0\n"
    "a1,c1,20,0\n"
    "b1,c1,30,0\n"
    "c1,d1,40,0\n";
const char kQualities[] =
    "image,q\n"
    "a1,10\na2,50\nb1,20\nb2,20\nc1,30\nc2,60\nd1,40\nd2,70\n";

EvaluationInput Read(const std::string& comparisons, const std::string& qualities,
                     const InputOptions& options = {}) {
  EvaluationInput input;
  ReadComparisons(comparisons, "c.csv", options, &input);
  ReadQualities(qualities, "q.csv", options, &input);
  FinishInput(options, &input);
  return input;
}

EvaluationOptions Options(std::vector<double> fmrs, double maxReject) {
  EvaluationOptions options;
  options.fmrs = std::move(fmrs);
  options.maxReject = maxReject;
  options.resamples = 0;
  return options;
}

struct HandCase {
  const char* name;
  std::string comparisons;
  std::string qualities;
  bool distances;
  double fmr;
  double maxReject;
  double threshold;
  size_t falseMatches;
  size_t falseNonMatches;
  std::vector<double> curve;  // every step
  double area;                // NaN: undefined
};

class HandComputed : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandComputed, ThresholdCurveAndArea) {
  const HandCase& c = GetParam();
  InputOptions inputOptions;
  inputOptions.distances = c.distances;
  EvaluationOptions options = Options({c.fmr}, c.maxReject);
  options.distances = c.distances;
  Evaluation e = Evaluate(Read(c.comparisons, c.qualities, inputOptions), options);
  const OperatingPoint& p = e.groups[0].points[0];
  EXPECT_DOUBLE_EQ(p.threshold, c.threshold);
  EXPECT_EQ(p.falseMatches, c.falseMatches);
  EXPECT_EQ(p.falseNonMatches, c.falseNonMatches);
  ASSERT_EQ(p.qualities[0].fnmr.size(), c.curve.size());
  for (size_t j = 0; j < c.curve.size(); ++j) {
    EXPECT_NEAR(p.qualities[0].fnmr[j], c.curve[j], 1e-12) << "step " << j;
  }
  if (std::isnan(c.area)) {
    EXPECT_TRUE(std::isnan(p.qualities[0].area));
  } else {
    EXPECT_NEAR(p.qualities[0].area, c.area, 1e-12);
  }
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  text.replace(text.find(from), from.size(), to);
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HandComputed,
    ::testing::Values(
        // k = 1 of 4 impostors may match: 30 must fall below the threshold,
        // the lowest score above it is d's 35. a and b fail; rejecting a,
        // then b leaves none; once nothing is kept the rate is 0.
        HandCase{"everything_rejected",
                 kComparisons,
                 kQualities,
                 false,
                 0.25,
                 1.0,
                 35,
                 1,
                 2,
                 {0.5, 1.0 / 3, 0, 0, 0},
                 (0.5 + 1.0 / 3) / 5 / 0.5},
        // a (failing) and c tie at pair quality 10: rejecting one of them
        // removes half an error on average: (2 - 0.5) / 3.
        HandCase{"tie_in_pair_quality",
                 kComparisons,
                 Replace(kQualities, "c1,30", "c1,10"),
                 false,
                 0.25,
                 0.5,
                 35,
                 1,
                 2,
                 {0.5, 0.5, 0.5},
                 1.0},
        // The threshold lands on the impostor score 40, and d's genuine 40
        // is accepted (at or above the threshold).
        HandCase{"threshold_at_an_impostor_score",
                 Replace(kComparisons, "d1,d2,35", "d1,d2,40"),
                 kQualities,
                 false,
                 0.25,
                 0.5,
                 40,
                 1,
                 2,
                 {0.5, 1.0 / 3, 0},
                 (0.5 + 1.0 / 3) / 3 / 0.5},
        // Half of the impostors may match: 20 must fall below, b's 25 is
        // the threshold; only a fails and is rejected first.
        HandCase{"wider_fmr",
                 kComparisons,
                 kQualities,
                 false,
                 0.5,
                 0.5,
                 25,
                 2,
                 1,
                 {0.25, 0, 0},
                 1.0 / 3},
        // Distances: impostors 0.5, 0.7, 0.8, 0.95; at most one may lie at
        // or below the threshold, so 0.7 lies above it: 0.6 (b). Only a
        // (0.9) fails.
        HandCase{"distances",
                 "probe,gallery,score,genuine\n"
                 "a1,a2,0.9,1\nb1,b2,0.6,1\nc1,c2,0.1,1\nd1,d2,0.2,1\n"
                 "a1,b1,0.95,0\na1,c1,0.8,0\nb1,c1,0.7,0\nc1,d1,0.5,0\n",
                 kQualities,
                 true,
                 0.25,
                 0.5,
                 0.6,
                 1,
                 1,
                 {0.25, 0, 0},
                 1.0 / 3},
        // No impostors: the threshold is the lowest score, nothing fails
        // and the area is undefined.
        HandCase{"no_impostors",
                 "probe,gallery,score,genuine\na1,a2,5,1\nb1,b2,25,1\n",
                 kQualities,
                 false,
                 0.01,
                 0.5,
                 5,
                 0,
                 0,
                 {0, 0},
                 std::nan("")},
        // Every genuine comparison scores below the highest impostor, which
        // must be excluded: the threshold lies just above it, all fail.
        HandCase{"all_fail",
                 "probe,gallery,score,genuine\na1,a2,5,1\nb1,b2,6,1\na1,b1,10,0\n",
                 kQualities,
                 false,
                 0.01,
                 0.5,
                 std::nextafter(10.0, 11.0),
                 0,
                 2,
                 {1, 1},
                 1.0}),
    [](const ::testing::TestParamInfo<HandCase>& info) { return info.param.name; });

TEST(EvaluateEngine, SeveralFmrsIdealCurveAndSuggestion) {
  Evaluation e = Evaluate(Read(kComparisons, kQualities), Options({0.25, 0.5}, 1.0));
  ASSERT_EQ(e.groups.size(), 1u);
  const GroupEvaluation& all = e.groups[0];
  EXPECT_EQ(all.genuine, 4u);
  EXPECT_EQ(all.impostor, 4u);
  EXPECT_EQ(all.images, 8u);
  EXPECT_EQ(all.subjects, 4u);  // from the genuine comparisons alone
  ASSERT_EQ(all.points.size(), 2u);
  EXPECT_EQ(all.points[0].threshold, 35);
  EXPECT_EQ(all.points[1].threshold, 25);
  EXPECT_DOUBLE_EQ(all.points[1].fnmr, 0.25);
  // The ideal order rejects the two errors first: 2/4, 1/3, 0, 0, 0.
  EXPECT_NEAR(all.points[0].idealArea, (0.5 + 1.0 / 3) / 5 / 0.5, 1e-12);
  // Cutting below 30 rejects a1, b1 and b2 (3 of 8 captures), the genuine
  // a and b, and both errors: the largest gain over chance.
  const QualityCurve& q = all.points[0].qualities[0];
  EXPECT_TRUE(q.suggestion.found);
  EXPECT_EQ(q.suggestion.cut, 30);
  EXPECT_EQ(SuggestionText(q, 0.25),
            "rejecting captures below 30 removes 38 % of captures and 100 % of this matcher's "
            "false non-matches at FMR 25 %");
}

TEST(EvaluateEngine, LowerBetterColumnsRejectHighValuesFirst) {
  // The same qualities on a scale where low is good: the order turns round,
  // so d (the best above) goes first, and it does not fail.
  InputOptions inputOptions;
  inputOptions.lowerBetter = {"q"};
  Evaluation e = Evaluate(Read(kComparisons, kQualities, inputOptions), Options({0.25}, 0.5));
  const QualityCurve& q = e.groups[0].points[0].qualities[0];
  EXPECT_TRUE(q.lowerBetter);
  // Pair quality is the worse image: the higher value. Pairs: a 50, b 20,
  // c 60, d 70: d, then c are rejected, leaving 2 errors among 3, then 2.
  ASSERT_EQ(q.fnmr.size(), 3u);
  EXPECT_NEAR(q.fnmr[1], 2.0 / 3, 1e-12);
  EXPECT_NEAR(q.fnmr[2], 1.0, 1e-12);
  EXPECT_FALSE(q.suggestion.found);
}

TEST(EvaluateEngine, GroupsAndSubjectsFromNames) {
  // Subjects from FVC names; the group is a column of the quality table. The
  // comparison between groups counts in the pooled set only.
  const char comparisons[] =
      "probe,gallery,score\n"
      "s_1_1,s_1_2,50\ns_2_1,s_2_2,5\ns_1_1,s_2_1,10\n"
      "t_1_1,t_1_2,8\nt_2_1,t_2_2,60\nt_1_1,t_2_1,7\n"
      "s_1_1,t_1_1,90\n";
  const char qualities[] =
      "image,sensor,q\n"
      "s_1_1,S,5\ns_1_2,S,5\ns_2_1,S,1\ns_2_2,S,9\n"
      "t_1_1,T,2\nt_1_2,T,4\nt_2_1,T,6\nt_2_2,T,8\n";
  InputOptions inputOptions;
  inputOptions.namePattern = "*_FINGER_IMPRESSION";
  inputOptions.groupColumn = "sensor";
  EvaluationInput input = Read(comparisons, qualities, inputOptions);
  ASSERT_EQ(input.qualities.size(), 1u);  // "sensor" is not a quality column
  Evaluation e = Evaluate(input, Options({0.01}, 0.5));
  ASSERT_EQ(e.groups.size(), 3u);
  EXPECT_EQ(e.groups[0].name, "all");
  EXPECT_EQ(e.groups[0].genuine, 4u);
  EXPECT_EQ(e.groups[0].impostor, 3u);
  EXPECT_EQ(e.groups[0].subjects, 4u);
  EXPECT_EQ(e.groups[1].name, "S");
  EXPECT_EQ(e.groups[1].impostor, 1u);
  // Within S the impostor 10 must fall below the threshold: 50 passes, 5 fails.
  EXPECT_EQ(e.groups[1].points[0].threshold, 50);
  EXPECT_EQ(e.groups[1].points[0].falseNonMatches, 1u);
  // s_2 has the worse pair quality (1) and fails: rejecting it removes all.
  EXPECT_EQ(e.groups[1].points[0].qualities[0].fnmr, (std::vector<double>{0.5, 0.0}));
  EXPECT_EQ(e.groups[2].name, "T");
  // Within T the impostor 7 must fall below: 8 is the threshold, nothing fails.
  EXPECT_EQ(e.groups[2].points[0].threshold, 8);
  EXPECT_EQ(e.groups[2].points[0].falseNonMatches, 0u);
}

TEST(EvaluateEngine, GroupsByFolderAndSubjectsFromAColumn) {
  // The finger numbers repeat in both folders: with groups, one number in
  // two folders is two subjects.
  const char comparisons[] =
      "probe,gallery,score\n"
      "s/x1,s/x2,50\ns/y1,s/y2,5\ns/x1,s/y1,10\n"
      "t/x1,t/x2,8\nt/x1,s/x1,70\n";
  const char qualities[] =
      "image,finger,q\n"
      "s/x1,1,5\ns/x2,1,5\ns/y1,2,1\ns/y2,2,9\nt/x1,1,2\nt/x2,1,4\n";
  InputOptions inputOptions;
  inputOptions.identityColumn = "finger";
  inputOptions.groupByFolder = true;
  Evaluation e = Evaluate(Read(comparisons, qualities, inputOptions), Options({0.01}, 0.5));
  ASSERT_EQ(e.groups.size(), 3u);
  EXPECT_EQ(e.groups[0].genuine, 3u);
  EXPECT_EQ(e.groups[0].impostor, 2u);  // t/x1 and s/x1 are different subjects
  EXPECT_EQ(e.groups[0].subjects, 3u);
  EXPECT_EQ(e.groups[1].name, "s");
  EXPECT_EQ(e.groups[1].genuine, 2u);
  EXPECT_EQ(e.groups[2].name, "t");
  EXPECT_EQ(e.groups[2].impostor, 0u);
}

TEST(EvaluateEngine, ResamplingIsFixedAndIndependentOfThreads) {
  // Twenty subjects whose genuine scores rise with quality.
  std::string comparisons = "probe,gallery,score,genuine\n", qualities = "image,q\n";
  for (int s = 0; s < 20; ++s) {
    std::string a = "f" + std::to_string(s) + "_1", b = "f" + std::to_string(s) + "_2";
    comparisons += a + "," + b + "," + std::to_string(s * 3 % 17) + ",1\n";
    comparisons += a + ",f" + std::to_string((s + 1) % 20) + "_2," + std::to_string(s % 9) + ",0\n";
    qualities += a + "," + std::to_string(s % 7) + "\n" + b + "," + std::to_string(s) + "\n";
  }
  EvaluationInput input = Read(comparisons, qualities);
  EvaluationOptions options = Options({0.1}, 0.3);
  options.resamples = 200;
  Evaluation one = Evaluate(input, options);
  options.threads = 4;
  Evaluation four = Evaluate(input, options);
  const QualityCurve& a = one.groups[0].points[0].qualities[0];
  const QualityCurve& b = four.groups[0].points[0].qualities[0];
  ASSERT_FALSE(std::isnan(a.areaLow));
  EXPECT_EQ(a.areaLow, b.areaLow);
  EXPECT_EQ(a.areaHigh, b.areaHigh);
  EXPECT_LE(a.areaLow, a.areaHigh);
  EXPECT_LE(one.groups[0].points[0].fnmrLow, one.groups[0].points[0].fnmr);
  EXPECT_GE(one.groups[0].points[0].fnmrHigh, one.groups[0].points[0].fnmr);
  EXPECT_EQ(EvaluationJson(one), EvaluationJson(four));
}

TEST(EvaluateEngine, AThresholdBeyondEveryScoreIsToldAsSuch) {
  // The one impostor must fail, and every genuine comparison lies on its
  // wrong side: nothing scores beyond it.
  for (bool distances : {false, true}) {
    const std::string table = distances ? "probe,gallery,score,genuine\na1,a2,15,1\na1,b1,10,0\n"
                                        : "probe,gallery,score,genuine\na1,a2,5,1\na1,b1,10,0\n";
    InputOptions inputOptions;
    inputOptions.distances = distances;
    EvaluationOptions options = Options({0.01}, 0.5);
    options.distances = distances;
    const OperatingPoint p =
        Evaluate(Read(table, kQualities, inputOptions), options).groups[0].points[0];
    EXPECT_TRUE(p.thresholdAboveEveryScore);
    EXPECT_EQ(p.falseNonMatches, 1u);
    EXPECT_EQ(ThresholdText(p, distances), distances ? "below 10" : "above 10");
  }
}

TEST(EvaluateEngine, JsonHoldsTheReportedFractions) {
  Evaluation e = Evaluate(Read(kComparisons, kQualities), Options({0.25}, 0.3));
  std::string json = EvaluationJson(e);
  for (const char* part :
       {"\"fmr\":0.25", "\"threshold\":35", "\"fnmr\":0.5", "\"genuine\":4", "\"impostor\":4",
        "\"qualities\":{\"q\":{", "[0,0.5]", "[0.05,0.5]", "[0.1,0.5]", "[0.2,0.5]",
        "[0.3,0.3333333333333333]", "\"area\":0.8333333333333333"}) {
    EXPECT_NE(json.find(part), std::string::npos) << part << " in " << json;
  }
}

struct BadInput {
  const char* name;
  std::string comparisons;
  std::string qualities;
  InputOptions options;
  std::string message;
};

class Refused : public ::testing::TestWithParam<BadInput> {};

TEST_P(Refused, NamesTheLine) {
  const BadInput& c = GetParam();
  try {
    Read(c.comparisons, c.qualities, c.options);
    FAIL() << "accepted";
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()), c.message);
  }
}

InputOptions WithPattern(const char* pattern) {
  InputOptions o;
  o.namePattern = pattern;
  return o;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Refused,
    ::testing::Values(
        BadInput{"missing_column",
                 "probe,gallery,genuine\na1,a2,1\n",
                 kQualities,
                 {},
                 "c.csv line 1: no column 'score' (the header names probe, gallery, genuine)"},
        BadInput{"score_not_a_number",
                 "probe,gallery,score,genuine\na1,a2,5,1\nb1,b2,x5,1\n",
                 kQualities,
                 {},
                 "c.csv line 3: the score 'x5' is not a number"},
        BadInput{"score_nan",
                 "probe,gallery,score,genuine\n\na1,a2,nan,1\n",
                 kQualities,
                 {},
                 "c.csv line 3: the score 'nan' is not a number"},
        BadInput{"genuine_not_a_flag",
                 "probe,gallery,score,genuine\na1,a2,5,yes\n",
                 kQualities,
                 {},
                 "c.csv line 2: genuine must be 1 or 0, not 'yes'"},
        BadInput{"short_line",
                 "probe,gallery,score,genuine\na1,a2,5,1\na1,b1\n",
                 kQualities,
                 {},
                 "c.csv line 3: 2 fields where 4 are needed"},
        BadInput{"compared_with_itself",
                 "probe,gallery,score,genuine\na1,a1,5,1\n",
                 kQualities,
                 {},
                 "c.csv line 2: compares 'a1' with itself"},
        BadInput{"listed_twice",
                 "probe,gallery,score,genuine\na1,a2,5,1\na1,b1,3,0\na1,a2,5,1\n",
                 kQualities,
                 {},
                 "c.csv line 4: compares 'a1' with 'a2' again (first on line 2)"},
        BadInput{"genuine_one_way_impostor_the_other",
                 "probe,gallery,score,genuine\na1,a2,5,1\na2,a1,6,0\n",
                 kQualities,
                 {},
                 "c.csv line 3: compares 'a2' with 'a1' as impostor, the other way round on "
                 "line 2 as genuine"},
        BadInput{"probe_without_quality",
                 "probe,gallery,score,genuine\na1,a2,5,1\ne1,a2,3,0\n",
                 kQualities,
                 {},
                 "c.csv line 3: image 'e1' has no quality in q.csv"},
        BadInput{"quality_not_a_number",
                 kComparisons,
                 "image,q\na1,10\na2,good\n",
                 {},
                 "q.csv line 3: q 'good' is not a number"},
        BadInput{"quality_empty", kComparisons, "image,q\na1,\n", {}, "q.csv line 2: q is empty"},
        BadInput{"quality_twice",
                 kComparisons,
                 "image,q\na1,1\na1,2\n",
                 {},
                 "q.csv line 3: image 'a1' again (first on line 2)"},
        BadInput{"no_genuine_column",
                 "probe,gallery,score\na1,a2,5\n",
                 kQualities,
                 {},
                 "c.csv line 1: no genuine column: name the subjects with an identity column or "
                 "a name pattern"},
        BadInput{"name_off_pattern", "probe,gallery,score\ns_1_1,s-1-2,5\n",
                 "image,q\ns_1_1,1\ns-1-2,2\n", WithPattern("*_FINGER_IMPRESSION"),
                 "c.csv line 2: image 's-1-2' does not match the name pattern "
                 "'*_FINGER_IMPRESSION'"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return info.param.name; });

TEST(EvaluateEngine, TablesOfOtherShapes) {
  // Tabs, quotes, no header, names found without folder and extension,
  // carriage returns.
  EvaluationInput input;
  InputOptions options;
  ReadComparisons("set/a1.png\tset/a2.png\t5\t1\r\n\"set/b1.png\"\tset/a2.png\t+3e0\t0\r\n",
                  "c.tsv", options, &input);
  ReadQualities(
      "\xEF\xBB\xBF"
      "file,vamor,nfiq1\na1,40,2\n\"a2\",30,3\nb1,20,4\n",
      "q.csv", options, &input);
  FinishInput(options, &input);
  ASSERT_EQ(input.comparisons.size(), 2u);
  EXPECT_EQ(input.comparisons[1].score, 3);
  EXPECT_FALSE(input.comparisons[1].genuine);
  ASSERT_EQ(input.qualities.size(), 2u);
  EXPECT_EQ(input.qualities[1].name, "nfiq1");
  EXPECT_EQ(input.qualities[1].values, (std::vector<double>{2, 3, 4}));
}

TEST(EvaluateEngine, NamePatterns) {
  struct Case {
    const char* pattern;
    const char* name;
    const char* subject;  // null: no match
  };
  for (const Case& c :
       {Case{"*_FINGER_IMPRESSION", "set/db1_101_3", "set/db1_101"},
        Case{"*_FINGER_IMPRESSION", "a_b_101_1.tif", "/a_b_101"},
        Case{"FINGER_IMPRESSION", "101_1", "/101"}, Case{"IMPRESSION_FINGER", "3_101", "/_101"},
        Case{"*_FINGER_IMPRESSION", "db1-101-3", nullptr},
        Case{"FINGER_IMPRESSION", "a_b_1", nullptr}}) {
    std::string subject;
    bool matched = NamePattern(c.pattern).Subject(c.name, &subject);
    EXPECT_EQ(matched, c.subject != nullptr) << c.pattern << " " << c.name;
    if (matched && c.subject) {
      EXPECT_EQ(subject, c.subject) << c.pattern << " " << c.name;
    }
  }
  EXPECT_THROW(NamePattern("*_IMPRESSION"), InputError);
}

TEST(EvaluateEngine, SharedWorkRunsEachItemOnceAndHandsBackAFailure) {
  std::vector<std::atomic<int>> runs(1000);
  ShareOut(runs.size(), 8, [&](size_t item) { ++runs[item]; });
  for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
  // Memory running out in one thread reaches the caller, not std::terminate.
  EXPECT_THROW(ShareOut(1000, 8,
                        [](size_t item) {
                          if (item == 377) throw std::bad_alloc();
                        }),
               std::bad_alloc);
}

TEST(EvaluateEngine, FractionsThatBinaryCannotHold) {
  EXPECT_EQ(FractionOf(0.29, 100), 29u);
  EXPECT_EQ(FractionOf(0.01, 2880), 28u);
  EXPECT_EQ(FractionOf(0.3, 280), 84u);
  EXPECT_EQ(FractionOf(1.0, 7), 7u);
}

}  // namespace
}  // namespace vamor_evaluate
