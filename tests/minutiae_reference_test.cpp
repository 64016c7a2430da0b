// Whole extractions on the repository's sample images: the templates agree
// byte for byte with the reference outputs of every setting, and the minutiae
// that survive lie where the filters promise.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "pgm_reader.h"

namespace {

// Replays reference runs: each line of a setting's .jsonl file names an image, its dpi, a profile
// and parameters, and holds the expected template and minutia count. Field cuts these values out
// of the line as text, Extract configures a fresh context from them and fills an Extraction, and
// the test compares that with the same line. Minutiae and mask are then checked together in the
// coordinates of the normalized image, not those of the file.
std::string Field(const std::string& line, const std::string& key) {
  // The tag includes both quotes, the colon and exactly one space, so the search depends on that
  // spacing.
  const std::string tag = "\"" + key + "\": ";
  size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  at += tag.size();
  // A string ends at the next quote, with no escapes handled. An array comes back without its
  // brackets but with its items' quotes kept, and a number or null runs to the next comma or
  // brace.
  if (line[at] == '"') return line.substr(at + 1, line.find('"', at + 1) - at - 1);
  if (line[at] == '[') return line.substr(at + 1, line.find(']', at) - at - 1);
  return line.substr(at, line.find_first_of(",}", at) - at);
}

std::string Hex(const uint8_t* bytes, int n) {
  std::string s;
  char buf[3];
  for (int i = 0; i < n; ++i) {
    // Two lower-case digits with a leading zero, so 10 gives "0a"; the templates are compared as
    // text.
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    s += buf;
  }
  return s;
}

struct Extraction {
  int result = 0;
  std::string templateHex;
  std::unique_ptr<vamor::FeatureSet> features = std::make_unique<vamor::FeatureSet>();
  std::vector<uint8_t> mask;
};

// Extracts with the profile and "CODE=VALUE" parameters of one reference line.
bool Extract(const vamor_tool::GreyImage& image, int dpi, const std::string& line,
             Extraction* run) {
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  if (context == nullptr) return false;
  const std::string profile = Field(line, "profile");
  // A null or absent profile leaves the context's own setting untouched.
  if (profile != "null" && !profile.empty()) {
    EXPECT_EQ(vamor::SetExtractParam(vamor::kParamProfile, std::atoi(profile.c_str()), context), 0);
  }
  std::stringstream params(Field(line, "params"));
  std::string item;
  while (std::getline(params, item, ',')) {
    // Items still carry their quotes: for "12=3", atoi starts after the quote and stops at the
    // equals sign, giving code 12 and value 3. An empty list sets nothing.
    const size_t q1 = item.find('"'), eq = item.find('=');
    if (q1 == std::string::npos || eq == std::string::npos) continue;
    const int code = std::atoi(item.c_str() + q1 + 1);
    EXPECT_EQ(vamor::SetExtractParam(code, std::atoi(item.c_str() + eq + 1), context), 0);
  }
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  int length = 0;
  int w = 0, h = 0;
  vamor::NormalizedSize(image.width, image.height, dpi, &w, &h);
  // Sized before its pointer goes into the dumps; resizing it before the extraction returns could
  // leave that pointer dangling.
  run->mask.assign(static_cast<size_t>(w) * h, 0);
  vamor::ExtractionDumps dumps;
  dumps.refinedMask = run->mask.data();
  vamor::ExtractOptions options;
  options.dumps = &dumps;
  run->result =
      vamor::ExtractTemplateWith(image.width, image.height, image.pixels.data(), dpi, out.data(),
                                 &length, context, run->features.get(), options);
  vamor::FreeExtractContext(context);
  run->templateHex = Hex(out.data(), length);
  // True means only that a context was obtained; the extraction's own return value is in
  // run->result.
  return true;
}

TEST(MinutiaeOnSamples, TemplatesMatchReferenceAndMinutiaeLieInsideTheForeground) {
  const std::string dir = VAMOR_SAMPLES_DIR;
  const char* settings[] = {"p0",   "d500", "p200",  "p300",  "p400", "p500", "p600",
                            "p700", "p900", "p1000", "p1100", "x1",   "x2",   "x3"};
  int checked = 0;
  for (const char* setting : settings) {
    std::ifstream in(dir + "/reference/" + setting + ".jsonl");
    ASSERT_TRUE(in) << setting;
    std::string line;
    while (std::getline(in, line)) {
      const std::string name = Field(line, "image");
      const std::string what = std::string(setting) + " " + name;
      vamor_tool::GreyImage image;
      std::string error;
      ASSERT_TRUE(vamor_tool::ReadPgmFile(dir + "/" + name, &image, &error)) << error;
      Extraction run;
      ASSERT_TRUE(Extract(image, std::atoi(Field(line, "dpi").c_str()), line, &run));
      EXPECT_EQ(run.templateHex, Field(line, "template")) << what;
      EXPECT_EQ(run.features->minutiaCount, std::atoi(Field(line, "minutiae").c_str())) << what;

      // Every kept minutia has its 21 by 21 window inside the image and in the
      // foreground, and a direction.
      int w = 0, h = 0;
      vamor::NormalizedSize(image.width, image.height, std::atoi(Field(line, "dpi").c_str()), &w,
                            &h);
      const vamor::FeatureSet& fs = *run.features;
      EXPECT_LT(fs.minutiaCount, 400) << what;
      for (int i = 0; i < fs.minutiaCount; ++i) {
        const int x = fs.minutiaX[i], y = fs.minutiaY[i];
        // With w = 100, x may run from 10 to 89. This also keeps the mask reads below within
        // bounds.
        ASSERT_TRUE(x >= 10 && y >= 10 && x + 10 < w && y + 10 < h) << what;
        ASSERT_TRUE(fs.minutiaDir[i] >= 0 && fs.minutiaDir[i] < 240) << what;
        for (int r = y - 10; r <= y + 10; ++r) {
          for (int c = x - 10; c <= x + 10; ++c) {
            // Bit 128 flags background; the lower bits are ignored here.
            ASSERT_EQ(run.mask[static_cast<size_t>(r) * w + c] & 128, 0) << what;
          }
        }
      }
      ++checked;
    }
  }
  // Five lines for each of the 14 settings; an empty or shortened reference file would otherwise
  // pass unnoticed.
  EXPECT_EQ(checked, 14 * 5);
}

}  // namespace
