// The resolution rule: which stated densities are used, which are taken for
// placeholders, and what each case reports as its source.
#include <gtest/gtest.h>

#include <string>

#include "grey_image.h"
#include "image_reader.h"
#include "resolution_rule.h"
#include "tool_test_support.h"

namespace {

using vamor_tool::ChooseResolution;
using vamor_tool::FileDensity;
using vamor_tool::FileDpiPolicy;
using vamor_tool::ResolutionRule;

TEST(ResolutionRule, EveryCaseOfTheTable) {
  const FileDpiPolicy plausible = FileDpiPolicy::kPlausible, trust = FileDpiPolicy::kTrust;
  struct Case {
    FileDensity density;
    FileDpiPolicy policy;
    int defaultDpi;
    int overrideDpi;
    int dpi;
    const char* source;
  };
  const Case cases[] = {
      // Known placeholders and implausible values fall back under the default policy.
      {{72, false}, plausible, 500, 0, 500, "ignored-file"},
      {{96, false}, plausible, 500, 0, 500, "ignored-file"},
      {{1, false}, plausible, 500, 0, 500, "ignored-file"},
      {{249, false}, plausible, 500, 0, 500, "ignored-file"},
      {{0, true}, plausible, 500, 0, 500, "ignored-file"},  // JFIF units 0
      {{96, false}, plausible, 569, 0, 569, "ignored-file"},
      // Plausible values are used as stated, the lowest and the out-of-range ones too.
      {{250, false}, plausible, 500, 0, 250, "file"},
      {{500, false}, plausible, 700, 0, 500, "file"},
      {{1000, false}, plausible, 500, 0, 1000, "file"},
      {{9000, false}, plausible, 500, 0, 9000, "file"},
      // Trust keeps every value with a unit; an aspect ratio alone is no density.
      {{72, false}, trust, 500, 0, 72, "file"},
      {{1, false}, trust, 500, 0, 1, "file"},
      {{0, true}, trust, 500, 0, 500, "default"},
      // WSQ writes 255 for an unknown resolution; elsewhere 255 dpi is a value.
      {{255, false, "wsq"}, plausible, 500, 0, 500, "ignored-file"},
      {{255, false, "png"}, plausible, 500, 0, 255, "file"},
      // Nothing stated, and the override above everything.
      {{0, false}, plausible, 500, 0, 500, "default"},
      {{0, false}, trust, 400, 0, 400, "default"},
      {{72, false}, plausible, 500, 1000, 1000, "option"},
      {{569, false}, trust, 500, 300, 300, "option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.density.dpi) + (c.density.unitless ? " unitless" : "") +
                 (c.policy == trust ? " trust" : "") + " default " + std::to_string(c.defaultDpi) +
                 " override " + std::to_string(c.overrideDpi));
    ResolutionRule rule;
    rule.policy = c.policy;
    rule.defaultDpi = c.defaultDpi;
    rule.overrideDpi = c.overrideDpi;
    const vamor_tool::Resolution r = ChooseResolution(c.density, rule);
    EXPECT_EQ(r.dpi, c.dpi);
    EXPECT_STREQ(r.source, c.source);
    EXPECT_EQ(r.fileDpi, c.density.dpi);
  }
}

TEST(ResolutionRule, OverrideNamesItsSource) {
  ResolutionRule rule;
  rule.overrideDpi = 569;
  rule.overrideSource = "list";
  EXPECT_STREQ(ChooseResolution({96, false}, rule).source, "list");
}

// The readers report a density without a unit as such, so the rule can tell
// it from a file that states nothing.
TEST(ResolutionRule, ReadersReportUnitlessDensities) {
  tool_test::ScratchDir dir;
  const tool_test::Grey g = tool_test::Gradient(32, 32);
  struct Case {
    const char* name;
    void (*write)(const std::string& path, const tool_test::Grey& image);
    bool unitless;
  };
  const Case cases[] = {
      {"jpeg units 0", [](auto& p, auto& g) { tool_test::WriteJpeg(p, g, 1, 0); }, true},
      {"jpeg per inch", [](auto& p, auto& g) { tool_test::WriteJpeg(p, g, 72, 1); }, false},
      {"tiff unit none", [](auto& p, auto& g) { tool_test::WriteTiff(p, g, {}, 500, 1); }, true},
      {"tiff per inch", [](auto& p, auto& g) { tool_test::WriteTiff(p, g, {}, 500, 2); }, false},
      {"png without pHYs", [](auto& p, auto& g) { tool_test::WritePng(p, g); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(dir / "image", g);
    vamor_tool::GreyImage image;
    std::string error;
    ASSERT_TRUE(vamor_tool::ReadImageFile(dir / "image", &image, &error)) << error;
    EXPECT_EQ(image.dpiUnitless, c.unitless);
  }
}

}  // namespace
