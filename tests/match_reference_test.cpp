// The matcher's scores on the sample images, each also turned a quarter turn
// and thinned to every other minutia and moved, against the stored list in
// samples/reference/compare.tsv: the same scores on every processor and
// build (the cross targets and WebAssembly run this test too).
// VAMOR_WRITE_COMPARE_REFERENCE=FILE writes the list instead of checking it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "indexed_images.h"
#include "match/minutia_matcher.h"

namespace {

// The name labels the print in the score list, so it becomes part of each stored line.
struct NamedPrint {
  std::string name;
  vamor::MatchTemplate print;
};

// Each image that yields a usable template adds three entries in a row: as extracted, turned,
// thinned. Their order follows the image index and fixes the line order of the score list.
std::vector<NamedPrint> SamplePrints() {
  std::vector<test_images::IndexedImage> images;
  test_images::ReadIndexedImages(VAMOR_SAMPLES_DIR, &images);
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  auto fs = std::make_unique<vamor::FeatureSet>();
  std::vector<NamedPrint> prints;
  for (const test_images::IndexedImage& entry : images) {
    const vamor_tool::GreyImage& im = entry.image;
    int length = 0;
    int result = vamor::ExtractTemplateWith(im.width, im.height, im.pixels.data(), im.dpi,
                                            out.data(), &length, context, fs.get(), {});
    // Result -103 passes too; whether the image contributes prints is decided by preparing its
    // features below. ASSERT macros cannot be used here, since the function returns a value.
    EXPECT_TRUE(result == 0 || result == -103) << entry.name;
    NamedPrint p{entry.name, {}};
    if (vamor::PrepareMatchTemplate(*fs, &p.print) != vamor::kMatchOk) continue;
    // A quarter turn clockwise on the image: (x, y) -> (H - y, x), exactly.
    std::vector<vamor::MatchMinutia> turned, thinned;
    for (const vamor::MatchMinutia& m : p.print.minutiae) {
      // Directions count 240 to the full turn, so 60 is 90 degrees: (100, 200) at 200 becomes
      // (800, 100) at 20. The 1000 stands in for H, which only shifts the print, but a y above it
      // would give a negative x, which the matcher refuses.
      turned.push_back({1000 - m.y, m.x, (m.direction + 60) % 240, m.type});
    }
    for (size_t i = 0; i < p.print.minutiae.size(); i += 2) {
      const vamor::MatchMinutia& m = p.print.minutiae[i];
      thinned.push_back({m.x + 13, m.y + 7, m.direction, m.type});
    }
    NamedPrint t{entry.name + "/turned", {}};
    NamedPrint h{entry.name + "/thinned", {}};
    // Without a grid, neither changed print carries a region or ridge flow, so their scores rest
    // on the minutiae alone.
    EXPECT_EQ(vamor::PrepareMatchTemplate(turned.data(), static_cast<int>(turned.size()), nullptr,
                                          0, 0, 0, &t.print),
              vamor::kMatchOk);
    EXPECT_EQ(vamor::PrepareMatchTemplate(thinned.data(), static_cast<int>(thinned.size()), nullptr,
                                          0, 0, 0, &h.print),
              vamor::kMatchOk);
    prints.push_back(std::move(p));
    prints.push_back(std::move(t));
    prints.push_back(std::move(h));
  }
  vamor::FreeExtractContext(context);
  return prints;
}

TEST(MatchReference, SampleScoresAreTheStoredOnes) {
  const std::vector<NamedPrint> prints = SamplePrints();
  ASSERT_GE(prints.size(), 12u);
  std::ostringstream got;
  for (size_t i = 0; i < prints.size(); ++i) {
    // Starting at i takes each pair once, self-comparisons included.
    for (size_t j = i; j < prints.size(); ++j) {
      got << prints[i].name << '\t' << prints[j].name << '\t'
          << vamor::CompareTemplates(prints[i].print, prints[j].print) << '\n';
    }
  }
  // Checked before the stored list is opened, so a missing list can be created this way.
  if (const char* path = std::getenv("VAMOR_WRITE_COMPARE_REFERENCE")) {
    std::ofstream(path) << got.str();
    GTEST_SKIP() << "wrote " << path;
  }
  std::ifstream in(std::string(VAMOR_SAMPLES_DIR) + "/reference/compare.tsv");
  ASSERT_TRUE(in) << "samples/reference/compare.tsv is missing";
  std::stringstream stored;
  stored << in.rdbuf();
  std::istringstream want(stored.str()), have(got.str());
  std::string a, b;
  int lines = 0;
  while (std::getline(want, a)) {
    // Stops here because b would hold no new line to compare, while differing scores below are all
    // reported.
    ASSERT_TRUE(std::getline(have, b)) << "fewer scores than stored";
    EXPECT_EQ(b, a);
    ++lines;
  }
  EXPECT_FALSE(std::getline(have, b)) << "more scores than stored";
  // The minimum of 12 prints already gives 12 * 13 / 2 = 78 pairs.
  EXPECT_GT(lines, 70);
}

}  // namespace
