// The whole pipeline against the outputs of an independent implementation of
// the same extraction: quality, scores, counts and every template byte, under
// fourteen settings. The five sample images ship with the repository; the
// full development set is used when ../shared/testdata is present.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "pgm_reader.h"

namespace {

// One line of a reference file: first the settings to apply, then the values the extraction must
// reproduce. The params are pairs of parameter number and value, kept in file order.
struct ReferenceCase {
  std::string setting;
  std::string image;
  int dpi = 500;
  bool hasProfile = false;
  int profile = 0;
  std::vector<std::pair<int, int>> params;
  int result = 0, quality = 0, disorderScore = 0, foregroundPercent = 0;
  int minutiae = 0, singular = 0;
  std::string templateHex;
};

// The reference lines are flat JSON objects with known keys; this reads just
// those keys.
std::string RawValue(const std::string& line, const std::string& key) {
  // The search text includes the quotes, the colon and one space, so the lines must be written
  // with exactly that spacing. A missing key gives an empty string, on which the std::stoi calls
  // in LoadCases throw.
  std::string k = "\"" + key + "\": ";
  size_t p = line.find(k);
  if (p == std::string::npos) return "";
  p += k.size();
  size_t e = p;
  // Strings are returned without their quotes and lists without their brackets. Anything else runs
  // to the next comma or closing brace. Escaped quotes and nested lists are not handled.
  if (line[p] == '"') {
    e = line.find('"', p + 1);
    return line.substr(p + 1, e - p - 1);
  }
  if (line[p] == '[') {
    e = line.find(']', p);
    return line.substr(p + 1, e - p - 1);
  }
  while (e < line.size() && line[e] != ',' && line[e] != '}') ++e;
  return line.substr(p, e - p);
}

std::vector<ReferenceCase> LoadCases(const std::string& dir) {
  std::vector<ReferenceCase> cases;
  // The names double as file names and as the labels in the printed counts. Reading file by file
  // keeps the cases of one setting together, which the tallies in CheckCases rely on.
  const char* settings[] = {"p0",   "d500", "p200",  "p300",  "p400", "p500", "p600",
                            "p700", "p900", "p1000", "p1100", "x1",   "x2",   "x3"};
  for (const char* s : settings) {
    // A file that cannot be opened yields no lines and raises no error here. The tests notice it
    // because they check the total number of cases.
    std::ifstream in(dir + "/" + s + ".jsonl");
    std::string line;
    while (std::getline(in, line)) {
      if (line.empty()) continue;
      ReferenceCase c;
      c.setting = s;
      c.image = RawValue(line, "image");
      c.dpi = std::stoi(RawValue(line, "dpi"));
      std::string profile = RawValue(line, "profile");
      // A null profile means that the profile parameter is not set at all, which is kept apart
      // from setting it to 0.
      c.hasProfile = profile != "null";
      if (c.hasProfile) c.profile = std::stoi(profile);
      std::stringstream params(RawValue(line, "params"));
      std::string item;
      while (std::getline(params, item, ',')) {
        // Each item is a quoted pair. For "12=3" the quotes are at 0 and 5 and the equals sign at
        // 3, so the pieces are 12 and 3. An empty list produces no items.
        size_t q1 = item.find('"'), eq = item.find('='), q2 = item.rfind('"');
        if (q1 == std::string::npos || eq == std::string::npos) continue;
        c.params.push_back({std::stoi(item.substr(q1 + 1, eq - q1 - 1)),
                            std::stoi(item.substr(eq + 1, q2 - eq - 1))});
      }
      c.result = std::stoi(RawValue(line, "result"));
      c.quality = std::stoi(RawValue(line, "quality"));
      c.disorderScore = std::stoi(RawValue(line, "disorderScore"));
      c.foregroundPercent = std::stoi(RawValue(line, "foregroundPercent"));
      c.minutiae = std::stoi(RawValue(line, "minutiae"));
      c.singular = std::stoi(RawValue(line, "singular"));
      c.templateHex = RawValue(line, "template");
      cases.push_back(c);
    }
  }
  return cases;
}

// Two lowercase digits per byte. The comparison is one of strings, so the reference must use
// lowercase as well; the buffer's third character is the terminating zero.
std::string Hex(const uint8_t* bytes, int n) {
  std::string s;
  char buf[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    s += buf;
  }
  return s;
}

// Cases of one setting and how many of them agree on each field, printed so
// that a run on another processor shows its comparison counts.
struct SettingTally {
  std::string setting;
  int cases = 0;
  // Indexed in the order of kFields in PrintTallies and of the agree array in CheckCases. The
  // three must be changed together, or counts appear under the wrong name.
  int agree[7] = {};
};

void PrintTallies(const std::vector<SettingTally>& tallies) {
  static const char* const kFields[7] = {"quality",  "disorderScore", "foregroundPercent", "result",
                                         "singular", "minutiae",      "template"};
  for (const SettingTally& t : tallies) {
    std::printf("%s:", t.setting.c_str());
    for (int f = 0; f < 7; ++f) std::printf(" %s=%d/%d", kFields[f], t.agree[f], t.cases);
    std::printf("\n");
  }
}

// Runs every case on its image in imageDir; *run counts the cases run to the end.
void CheckCases(const std::vector<ReferenceCase>& cases, const std::string& imageDir, int* run) {
  std::vector<SettingTally> tallies;
  // Prints from its destructor, so the counts appear even when an ASSERT leaves the function
  // early. It is declared after the tallies and therefore destroyed while they still exist.
  struct Printer {
    std::vector<SettingTally>* tallies;
    ~Printer() { PrintTallies(*tallies); }
  } printer{&tallies};
  for (const ReferenceCase& c : cases) {
    // A new tally starts when the setting differs from the previous case's, so cases of one
    // setting must be adjacent or they would be split over several lines.
    if (tallies.empty() || tallies.back().setting != c.setting) tallies.push_back({c.setting});
    SettingTally& tally = tallies.back();
    ++tally.cases;
    vamor_tool::GreyImage image;
    std::string error;
    // A failed ASSERT returns from this function only and the calling test goes on. The caller's
    // check of the run count then shows how many cases were left out.
    ASSERT_TRUE(vamor_tool::ReadPgmFile(imageDir + "/" + c.image, &image, &error))
        << c.image << ": " << error;
    vamor::ExtractContext* context = vamor::CreateExtractContext();
    ASSERT_NE(context, nullptr);
    if (c.hasProfile) {
      ASSERT_EQ(vamor::SetExtractParam(vamor::kParamProfile, c.profile, context), 0);
    }
    // Individual parameters follow the profile, so the profile call cannot replace a value set
    // here.
    for (const auto& p : c.params) {
      ASSERT_EQ(vamor::SetExtractParam(p.first, p.second, context), 0);
    }
    std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
    int length = 0;
    auto fs = std::make_unique<vamor::FeatureSet>();
    vamor::ExtractionDumps dumps;
    vamor::ExtractOptions options;
    options.dumps = &dumps;
    // The resolution comes from the reference case and not from the image file, so one image can
    // be run at different values.
    int result = vamor::ExtractTemplateWith(image.width, image.height, image.pixels.data(), c.dpi,
                                            out.data(), &length, context, fs.get(), options);
    vamor::FreeExtractContext(context);
    const std::string where = c.setting + " " + c.image;
    const std::string templateHex = Hex(out.data(), length);
    const bool agree[7] = {fs->quality == c.quality,
                           dumps.disorderScore == c.disorderScore,
                           dumps.foregroundPercent == c.foregroundPercent,
                           result == c.result,
                           fs->singularCount == c.singular,
                           fs->minutiaCount == c.minutiae,
                           templateHex == c.templateHex};
    // Each bool adds 0 or 1. The tally is kept beside the expectations below because they report
    // only mismatches, while the printed counts also show how much agreed.
    for (int f = 0; f < 7; ++f) tally.agree[f] += agree[f];
    EXPECT_EQ(result, c.result) << where;
    EXPECT_EQ(fs->quality, c.quality) << where;
    EXPECT_EQ(dumps.disorderScore, c.disorderScore) << where;
    EXPECT_EQ(dumps.foregroundPercent, c.foregroundPercent) << where;
    EXPECT_EQ(fs->singularCount, c.singular) << where;
    EXPECT_EQ(fs->minutiaCount, c.minutiae) << where;
    EXPECT_EQ(templateHex, c.templateHex) << where;
    // Reached after failed EXPECTs too: it counts completed cases, not matching ones.
    ++*run;
  }
}

TEST(ReferenceOutputs, SampleImagesAllSettings) {
  auto cases = LoadCases(VAMOR_SAMPLES_DIR "/reference");
  // Fourteen settings times five images. A missing reference file or line fails here, before any
  // extraction runs.
  ASSERT_EQ(cases.size(), 70u);
  int run = 0;
  CheckCases(cases, VAMOR_SAMPLES_DIR, &run);
  EXPECT_EQ(run, 70);
}

TEST(ReferenceOutputs, DevelopmentImagesAllSettings) {
  const std::string dir = VAMOR_TESTDATA_DIR;
  // One file decides whether the set counts as present. Once it is found, all 392 cases are
  // required, so an incomplete set fails instead of being skipped.
  std::ifstream probe(dir + "/expected/p0.jsonl");
  if (!probe) GTEST_SKIP() << "development images not found at " << dir;
  auto cases = LoadCases(dir + "/expected");
  ASSERT_EQ(cases.size(), 14u * 28u);
  int run = 0;
  CheckCases(cases, dir + "/fingerprints", &run);
  EXPECT_EQ(run, 14 * 28);
}

}  // namespace
