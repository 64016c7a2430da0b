// The one analysis: it hands back what it was asked for and nothing else,
// its feedback and records are those the stages and writers make from the
// same extraction, and a refused image names the limit it breaks.
#include "api/image_analysis.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "flow_dumps.h"
#include "indexed_images.h"
#include "vamor.h"

namespace {

using vamor::Analysis;
using vamor::AnalysisRequest;

// The folder is read once, on the first call, and every test gets a reference to the same list. A
// folder without an index gives an empty list, so a test that loops over it must first check that
// it isn't empty, or it would pass without testing anything.
const std::vector<test_images::IndexedImage>& Samples() {
  static const std::vector<test_images::IndexedImage> images = [] {
    std::vector<test_images::IndexedImage> all;
    test_images::ReadIndexedImages(VAMOR_SAMPLES_DIR, &all);
    return all;
  }();
  return images;
}

// Releases the context when the pointer leaves scope, which also covers a failed ASSERT, since
// that returns from the test at once.
struct ContextFree {
  void operator()(vamor::ExtractContext* c) const { vamor::FreeExtractContext(c); }
};
using ContextPtr = std::unique_ptr<vamor::ExtractContext, ContextFree>;

// Each sample is extracted twice on one context, first through ExtractTemplateWith with raster
// copies attached, then through AnalyseImage. The first run supplies the expected values for the
// second, so both must work with the same parameters.
TEST(ImageAnalysis, HandsBackTheRastersAskedForAndTheFeedbackOfTheSameRun) {
  ASSERT_FALSE(Samples().empty());
  ContextPtr context(vamor::CreateExtractContext());
  for (const auto& sample : Samples()) {
    SCOPED_TRACE(sample.name);
    const vamor_tool::GreyImage& g = sample.image;
    // The stages' own copies and the feedback computed from them, the way
    // every front end assembled it before the analysis.
    int w = 0, h = 0;
    // Gives the size at 500 dpi. The raster copies below are allocated from w and h, so this has
    // to succeed before them.
    ASSERT_TRUE(vamor::NormalizedSize(g.width, g.height, g.dpi, &w, &h));
    test_dumps::FlowDumps d(static_cast<size_t>(w) * h);
    std::vector<uint8_t> binary(static_cast<size_t>(w) * h);
    // The binary image goes to a buffer of this test, attached by plain pointer, so the buffer
    // must outlive the extraction.
    d.dumps.binaryImage = binary.data();
    vamor::ExtractOptions options;
    options.dumps = &d.dumps;
    auto features = std::make_unique<vamor::FeatureSet>();
    std::vector<uint8_t> bytes(vamor::kMaxTemplateBytes);
    int length = 0;
    const int result =
        vamor::ExtractTemplateWith(g.width, g.height, g.pixels.data(), g.dpi, bytes.data(), &length,
                                   context.get(), features.get(), options);
    // The buffer starts at the largest template size. Cutting it to the length written lets the
    // vector comparison below cover the template's own bytes and no unused tail.
    bytes.resize(static_cast<size_t>(length));
    vamor::CaptureFeedback feedback;
    // The pass limit comes from the context that made the extraction, so this feedback is judged
    // by the same limit as the analysis below.
    ASSERT_TRUE(
        vamor::ComputeCaptureFeedback(w, h, d.dumps, g.dpi, context->disorderPassLimit, &feedback));

    AnalysisRequest request;
    request.feedback = true;
    request.disorderMap = true;
    request.binaryImage = true;
    // One bit for each record kind, at the position of its code. The ANSI bit stays clear, and its
    // slot is checked to be empty further down.
    request.records = 1u << vamor::kRecordIso | 1u << vamor::kRecordXyt;
    Analysis a;
    ASSERT_TRUE(vamor::AnalyseImage(g.pixels.data(), g.width, g.height, {g.dpi, "index"},
                                    context.get(), request, &a))
        << a.error;
    // The status is expected to be 0 for every sample, while the extraction's own outcome is held
    // apart in result and passed.
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.result, result);
    EXPECT_EQ(a.passed, result == vamor::kResultOk);
    EXPECT_EQ(a.resolution.dpi, g.dpi);
    EXPECT_STREQ(a.resolution.source, "index");
    EXPECT_EQ(a.width, w);
    EXPECT_EQ(a.height, h);
    EXPECT_EQ(a.templateBytes, bytes);
    EXPECT_EQ(a.disorderScore, d.dumps.disorderScore);
    EXPECT_EQ(a.foregroundPercent, d.dumps.foregroundPercent);
    EXPECT_EQ(a.features->quality, features->quality);
    ASSERT_TRUE(a.hasFeedback);
    // Fatal on a mismatch, because the loop after it indexes both code lists up to this count.
    ASSERT_EQ(a.feedback.count, feedback.count);
    for (int i = 0; i < feedback.count; ++i) EXPECT_EQ(a.feedback.codes[i], feedback.codes[i]);
    EXPECT_EQ(a.feedback.measures.ridgeSpacing, feedback.measures.ridgeSpacing);
    // The rasters asked for, and none of those the feedback read besides.
    EXPECT_EQ(a.disorderMap, d.disorder);
    EXPECT_EQ(a.binaryImage, binary);
    for (const auto* raster : {&a.resampledImage, &a.conditionedImage, &a.orientationField,
                               &a.foregroundMask, &a.skeleton}) {
      EXPECT_TRUE(raster->empty());
    }
    // The records of this extraction, as the record writers make them.
    const vamor::RecordFrame frame{g.width, g.height, g.dpi, w, h};
    EXPECT_EQ(a.records[vamor::kRecordIso], vamor::EncodeMinutiaRecord(vamor::RecordFromFeatures(
                                                *features, frame, vamor::kRecordIso)));
    const std::string xyt = vamor::FormatXytRecord(*features, frame);
    EXPECT_EQ(std::string(a.records[vamor::kRecordXyt].begin(), a.records[vamor::kRecordXyt].end()),
              xyt);
    EXPECT_TRUE(a.records[vamor::kRecordAnsi].empty());

    // The quality-only analysis of the same record gives GetImgQuality's
    // byte and drops what the first run held.
    AnalysisRequest quality;
    quality.qualityOnly = true;
    ContextPtr noGrid(vamor::CreateExtractContext());
    // Set on a context of its own, so that the change doesn't reach the shared one that the next
    // samples are extracted with.
    vamor::SetExtractParam(vamor::kParamTemplateSections, 1, noGrid.get());
    // GetImgQuality takes no resolution, so only samples at 500 dpi are compared with it. The
    // analysis writes into the same object as before, which still holds the first run's feedback,
    // rasters and records.
    if (g.dpi == 500) {
      ASSERT_TRUE(vamor::AnalyseImage(g.pixels.data(), g.width, g.height, {500, "index"},
                                      noGrid.get(), quality, &a));
      EXPECT_EQ(a.features->quality, GetImgQuality(g.width, g.height, g.pixels.data()));
      EXPECT_EQ(a.features->minutiaCount, 0);
      EXPECT_FALSE(a.hasFeedback);
      EXPECT_TRUE(a.disorderMap.empty() && a.binaryImage.empty());
      EXPECT_TRUE(a.records[vamor::kRecordIso].empty());
    }
  }
}

// Each limit of the accepted sizes, named in the refusal; the refusal is
// empty exactly where NormalizedSize accepts the size.
TEST(ImageAnalysis, RefusalNamesTheLimitTheImageBreaks) {
  // The side limit depends on the resolution, since a side times its resampled side must fit 31
  // bits. At 250 dpi sides double: 32767 x 65534 fits, while 32768 x 65536 is exactly 2^31 and
  // doesn't. Resampled sides are cut down to whole pixels: 159 at 5000 dpi is 15.9, reported as 15
  // and so below 16.
  const struct {
    int64_t width, height;
    int dpi;
    const char* expected;  // "" accepted
  } cases[] = {
      {100, 46340, 500, ""},
      {100, 46341, 500,
       "image of 100x46341 pixels at 500 dpi is too large to process: its height of 46341 pixels "
       "is more than the 46340 a side may have at 500 dpi"},
      {46341, 16, 500, "its width of 46341 pixels is more than the 46340 a side may have"},
      {4096, 2048, 500, ""},
      {4096, 2049, 500,
       "image of 4096x2049 pixels at 500 dpi is too large to process: 4096x2049 at 500 dpi is "
       "8392704 pixels, at most 8388608 in all"},
      {60000, 60000, 500, "is 3600000000 pixels, at most 8388608 in all"},
      {2048, 1025, 250, "4096x2050 at 500 dpi is 8396800 pixels"},
      {16, 16, 500, ""},
      {12, 40, 500,
       "image of 12x40 pixels at 500 dpi is too small to process: 12x40 at 500 dpi, each side at "
       "least 16"},
      {159, 1000, 5000, "is too small to process: 15x100 at 500 dpi, each side at least 16"},
      {160, 160, 5000, ""},
      {32767, 16, 250, ""},
      {32768, 16, 250, "its width of 32768 pixels is more than the 32767 a side may have at 250"},
      {65535, 40, 1000, ""},
      {65536, 40, 1000, "more than the 65535 a side may have at 1000 dpi"},
      {0, 100, 500, "image of 0x100 pixels has no pixels"},
      {100, -5, 500, "has no pixels"},
      {INT_MAX, INT_MAX, 50,
       "at 50 dpi is too large to process: 21474836470x21474836470 at 500 dpi "
       "has more pixels, at most 8388608 in all"},
      {1000, 1000, 49, "resolution 49 dpi (test) outside 50..5000 dpi"},
      {1000, 1000, 5001, "resolution 5001 dpi (test) outside 50..5000 dpi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                 std::to_string(c.dpi));
    const std::string refusal = vamor::ImageRefusal(c.width, c.height, {c.dpi, "test"});
    // Accepted sizes need a test of their own, because searching for an empty string succeeds in
    // any text and would let a wrong refusal pass.
    if (*c.expected == '\0') {
      EXPECT_EQ(refusal, "");
    } else {
      EXPECT_NE(refusal.find(c.expected), std::string::npos) << refusal;
    }
    int w = 0, h = 0;
    // NormalizedSize takes int sides, so the guard keeps the casts from changing a value. Rows
    // with a resolution out of range are checked by their message alone.
    if (c.dpi >= vamor::kMinDpi && c.dpi <= vamor::kMaxDpi && c.width <= INT_MAX &&
        c.height <= INT_MAX) {
      EXPECT_EQ(refusal.empty(), vamor::NormalizedSize(static_cast<int>(c.width),
                                                       static_cast<int>(c.height), c.dpi, &w, &h));
    }
  }
  // Near every limit at random resolutions, refusal and NormalizedSize agree.
  std::mt19937 rng(7);
  // The fixed seed repeats the same sizes on each run. Resolutions cover 50 to 5000, and the scale
  // lowers the bound on the sides to 150000, 75000 or 50000. Even rounds keep the height below
  // 200, so that long thin images can reach the side limit before the pixel limit: 46341 x 100 at
  // 500 dpi is only 4634100 pixels.
  for (int i = 0; i < 20000; ++i) {
    const int dpi = 50 + static_cast<int>(rng() % 4951);
    const int scale = 1 + static_cast<int>(rng() % 3);
    const int width = static_cast<int>(rng() % (150000 / scale));
    const int height = static_cast<int>(rng() % (i % 2 == 0 ? 200 : 150000 / scale));
    int w = 0, h = 0;
    ASSERT_EQ(vamor::ImageRefusal(width, height, {dpi, "test"}).empty(),
              vamor::NormalizedSize(width, height, dpi, &w, &h))
        << width << "x" << height << " at " << dpi;
  }
}

TEST(ImageAnalysis, RefusedImagesFillNothingButTheCause) {
  // 4634100 pixels is below the limit of 8388608, so the first case can be refused only for its
  // height.
  const std::vector<uint8_t> pixels(100 * 46341, 128);
  const struct {
    int width, height, dpi, status;
    const uint8_t* pixels;
    const char* error;
  } cases[] = {
      {100, 46341, 500, vamor::kResultBadImage, pixels.data(), "46340 a side"},
      {100, 100, 40, vamor::kResultBadResolution, pixels.data(), "resolution 40 dpi (caller)"},
      {100, 100, 500, vamor::kResultBadImage, nullptr, "no pixels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // A new object for each case, so nothing found in it can come from an earlier one.
    Analysis a;
    AnalysisRequest request;
    // Both outputs are asked for, so finding them empty shows the effect of the refusal and not of
    // a request that left them out.
    request.feedback = request.skeleton = true;
    EXPECT_FALSE(
        vamor::AnalyseImage(c.pixels, c.width, c.height, {c.dpi, "caller"}, nullptr, request, &a));
    EXPECT_EQ(a.status, c.status);
    EXPECT_NE(a.error.find(c.error), std::string::npos) << a.error;
    EXPECT_FALSE(a.hasFeedback);
    EXPECT_TRUE(a.templateBytes.empty() && a.skeleton.empty());
  }
}

}  // namespace

namespace {

// A record states the image's size in 16 bits: an image wider than that is
// analysed, its template made, and its records left out with the cause.
TEST(ImageAnalysis, RecordsThatCannotStateTheSizeAreLeftOutWithTheCause) {
  // At 2000 dpi this becomes 17500 x 120, well inside the pixel limit, and 70000 x 17500 still
  // fits 31 bits. The image is therefore accepted, although its width is above 65535, the largest
  // value 16 bits can hold.
  const std::vector<uint8_t> pixels(70000 * 480, 200);
  AnalysisRequest request;
  request.records = 1u << vamor::kRecordIso | 1u << vamor::kRecordXyt;
  Analysis a;
  // The call must succeed without a context from the caller, and also although no record can be
  // made: that cause is reported in recordError, not as a failed analysis.
  ASSERT_TRUE(vamor::AnalyseImage(pixels.data(), 70000, 480, {2000, "test"}, nullptr, request, &a))
      << a.error;
  EXPECT_FALSE(a.templateBytes.empty());
  EXPECT_NE(a.recordError.find("70000"), std::string::npos) << a.recordError;
  for (const auto& record : a.records) EXPECT_TRUE(record.empty());
}

}  // namespace
