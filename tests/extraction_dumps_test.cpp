// The driver's copies of its intermediate rasters are what its stages made:
// replaying the stages from one dump reproduces the next.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "condition/condition.h"
#include "flow/flow.h"
#include "flow_dumps.h"
#include "pgm_reader.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A raster over `pixels` (row pointers into it) for calling the stages.
struct Rows {
  Rows(int width, int height, Bytes* pixels) : rows(height) {
    for (int y = 0; y < height; ++y) rows[y] = pixels->data() + static_cast<size_t>(y) * width;
  }
  std::vector<uint8_t*> rows;
  vamor::RowImage get() { return rows.data(); }
};

TEST(ExtractionDumps, EachStageDumpFollowsFromThePreviousOne) {
  vamor_tool::GreyImage grey;
  std::string error;
  const std::string file = VAMOR_SAMPLES_DIR "/kozyilmaz-biokey_fvc2002-db1-b_101_1.pgm";
  ASSERT_TRUE(vamor_tool::ReadPgmFile(file, &grey, &error)) << error;
  vamor::ExtractContext* c = vamor::CreateExtractContext();
  ASSERT_NE(c, nullptr);

  const int w = grey.width;
  const int h = grey.height;
  const size_t n = static_cast<size_t>(w) * h;
  test_dumps::FlowDumps d(n);
  const vamor::ExtractionDumps& dumps = d.dumps;
  vamor::ExtractOptions options;
  options.dumps = &d.dumps;
  auto features = std::make_unique<vamor::FeatureSet>();
  Bytes out(vamor::kMaxTemplateBytes);
  int length = 0;
  vamor::ExtractTemplateWith(w, h, grey.pixels.data(), 500, out.data(), &length, c, features.get(),
                             options);
  ASSERT_EQ(d.resampled, grey.pixels);

  // Conditioning of the input.
  Bytes image = d.resampled;
  Bytes work = d.resampled;
  Rows imageRows(w, h, &image), workRows(w, h, &work);
  vamor::Mean3x3(w, h, imageRows.get());
  work = image;
  vamor::BoxMean(w, h, workRows.get(), c->meanRadius);
  vamor::NormalizeContrast(w, h, imageRows.get(), workRows.get(), c->contrastRadius);
  vamor::Mean3x3(w, h, workRows.get());
  vamor::Mean3x3(w, h, workRows.get());
  EXPECT_EQ(work, d.conditioned);

  // The flow field of the conditioned image.
  Bytes mask(n, 0);
  Rows maskRows(w, h, &mask);
  vamor::BuildFlowField(
      w, h, workRows.get(), maskRows.get(),
      {c->flowOrientRadius, c->flowDisorderRadius, c->pixelFlatLevel, c->flowSquared});
  EXPECT_EQ(mask, d.orientation);
  EXPECT_EQ(work, d.disorder);

  // Segmentation sets only the background bit, from the disorder map.
  const int score = vamor::SegmentForeground(w, h, maskRows.get(), workRows.get(),
                                             vamor::SingularPointsOf(*features), c->segmentRadius,
                                             c->structureLimit);
  EXPECT_EQ(mask, d.foreground);
  EXPECT_EQ(score, dumps.disorderScore);
  vamor::FreeExtractContext(c);
}

}  // namespace
