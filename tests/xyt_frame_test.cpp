// The xyt export in the frame of the NBIS minutia files of the development
// images: of the minutiae both extractors find within 8 pixels of each
// other, nine in ten point within 45 degrees of each other, and the rows
// agree to within half a pixel on average.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "indexed_images.h"
#include "template/minutia_records.h"

namespace {

// One minutia row, position and angle in degrees; rows from both extractors are parsed into it, so
// they compare field by field.
struct Xyt {
  int x, y, theta;
};

// Stops at the first row that does not give four integers. The quality has to be read to reach the
// next row, but is dropped.
std::vector<Xyt> ParseXyt(std::istream& in) {
  std::vector<Xyt> out;
  Xyt m;
  int quality;
  while (in >> m.x >> m.y >> m.theta >> quality) out.push_back(m);
  return out;
}

TEST(XytFrame, AgreesWithTheNbisFilesOfTheDevelopmentImages) {
  const std::string testdata = VAMOR_TESTDATA_DIR;
  std::vector<test_images::IndexedImage> images;
  if (!std::ifstream(testdata + "/nbis-minutiae/README.md")) {
    GTEST_SKIP() << "no " << testdata << "/nbis-minutiae (the development data is not here)";
  }
  test_images::ReadIndexedImages(testdata + "/fingerprints", &images);
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  auto fs = std::make_unique<vamor::FeatureSet>();
  int files = 0, both = 0, aligned = 0;
  double rowOffset = 0, columnOffset = 0;
  for (const test_images::IndexedImage& entry : images) {
    std::string base = entry.name.substr(0, entry.name.size() - 4);
    std::ifstream nbisFile(testdata + "/nbis-minutiae/" + base + ".xyt");
    // An image without a minutia file is passed over and not counted in `files`.
    if (!nbisFile) continue;
    const vamor_tool::GreyImage& image = entry.image;
    int length = 0;
    int result = vamor::ExtractTemplateWith(image.width, image.height, image.pixels.data(),
                                            image.dpi, out.data(), &length, context, fs.get(), {});
    // A result of -103 is let through as well, and whatever features it left in `fs` are still
    // compared.
    ASSERT_TRUE(result == 0 || result == -103) << entry.name;
    vamor::RecordFrame frame{image.width, image.height, image.dpi, 0, 0};
    // Replaces the frame's image size with the normalized one, so it has to come before the rows
    // are formatted.
    ASSERT_TRUE(
        vamor::NormalizedSize(image.width, image.height, image.dpi, &frame.width, &frame.height));
    std::istringstream ours(vamor::FormatXytRecord(*fs, frame));
    std::vector<Xyt> mine = ParseXyt(ours);
    std::vector<Xyt> nbis = ParseXyt(nbisFile);
    ++files;
    // Pairing is not one to one: two of our minutiae may share the same nearest NBIS one, and each
    // counts in `both`.
    for (const Xyt& p : mine) {
      const Xyt* nearest = nullptr;
      // Squared distance, one above the limit because the test below is strict: offset (8, 0)
      // gives 64 and pairs, (8, 1) gives 65 and does not.
      int best = 8 * 8 + 1;
      for (const Xyt& q : nbis) {
        int d = (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y);
        if (d < best) best = d, nearest = &q;
      }
      if (nearest == nullptr) continue;
      ++both;
      int turn = std::abs(p.theta - nearest->theta) % 360;
      // Takes the shorter way round the circle: 350 against 10 gives a turn of 340, hence 20
      // degrees.
      if (std::min(turn, 360 - turn) <= 45) ++aligned;
      // Signed sums, so scatter in opposite directions cancels and a constant shift between the
      // frames remains.
      rowOffset += p.y - nearest->y;
      columnOffset += p.x - nearest->x;
    }
  }
  vamor::FreeExtractContext(context);
  RecordProperty("images", files);
  RecordProperty("minutiaeFoundByBoth", both);
  RecordProperty("within45Degrees", aligned);
  RecordProperty("meanRowOffsetThousandths",
                 static_cast<int>(std::lround(1000 * rowOffset / both)));
  RecordProperty("meanColumnOffsetThousandths",
                 static_cast<int>(std::lround(1000 * columnOffset / both)));
  // Minimum counts, so that the ratios below cannot pass on a handful of pairs.
  ASSERT_GT(files, 20);
  ASSERT_GT(both, 500);
  // Nine in ten in whole numbers: 600 pairs need at least 540 aligned.
  EXPECT_GE(aligned * 10, both * 9) << aligned << " of " << both << " within 45 degrees";
  EXPECT_LE(std::fabs(rowOffset / both), 0.5) << "mean row offset " << rowOffset / both;
  EXPECT_LE(std::fabs(columnOffset / both), 0.5) << "mean column offset " << columnOffset / both;
}

}  // namespace
