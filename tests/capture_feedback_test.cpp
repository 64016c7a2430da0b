// Capture feedback: each code fires on an image made to show its fault, and
// the clean sample prints draw none.
#include "extract/capture_feedback.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "flow_dumps.h"
#include "indexed_images.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Result {
  vamor::CaptureFeedback feedback;
  int quality = 0;
  bool Has(int code) const {
    return std::count(feedback.codes, feedback.codes + feedback.count, code) > 0;
  }
  std::string Words() const {
    std::string words;
    for (int i = 0; i < feedback.count; ++i)
      words += std::string(" ") + vamor::FeedbackWord(feedback.codes[i]);
    return words;
  }
};

Result Feedback(int width, int height, const Bytes& pixels, int dpi) {
  vamor::ExtractContext* c = vamor::CreateExtractContext();
  int w = 0, h = 0;
  EXPECT_TRUE(vamor::NormalizedSize(width, height, dpi, &w, &h));
  const size_t n = static_cast<size_t>(w) * h;
  test_dumps::FlowDumps d(n);
  vamor::ExtractOptions options;
  options.qualityOnly = true;
  options.dumps = &d.dumps;
  auto features = std::make_unique<vamor::FeatureSet>();
  Bytes out(vamor::kMaxTemplateBytes);
  int length = 0;
  vamor::ExtractTemplateWith(width, height, pixels.data(), dpi, out.data(), &length, c,
                             features.get(), options);
  Result r;
  EXPECT_TRUE(vamor::ComputeCaptureFeedback(w, h, d.dumps, dpi, c->disorderPassLimit, &r.feedback));
  r.quality = features->quality;
  vamor::FreeExtractContext(c);
  return r;
}

// Parallel ridges of `period` pixels running at `degrees` from the x axis.
double Ridges(int x, int y, double period, double degrees) {
  const double a = degrees * 3.14159265358979 / 180;
  return std::sin(2 * 3.14159265358979 * (-x * std::sin(a) + y * std::cos(a)) / period);
}

constexpr int kSide = 400;

Bytes Draw(const std::function<double(int, int)>& grey) {
  Bytes pixels(static_cast<size_t>(kSide) * kSide);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      pixels[static_cast<size_t>(y) * kSide + x] =
          static_cast<uint8_t>(std::clamp(grey(x, y), 0.0, 255.0));
    }
  }
  return pixels;
}

struct MadeImage {
  const char* name;
  int code;
  int dpi;
  std::function<double(int, int)> grey;
};

TEST(CaptureFeedback, EachCodeFiresOnTheImageMadeForIt) {
  const std::vector<MadeImage> cases = {
      {"uniform grey", vamor::kFeedbackEmptyImage, 500, [](int, int) { return 200.0; }},
      {"faint ridges", vamor::kFeedbackLowContrast, 500,
       [](int x, int y) { return 128 + 12 * Ridges(x, y, 9, 30); }},
      {"small patch", vamor::kFeedbackSmallForeground, 500,
       [](int x, int y) {
         const bool inside = x > 150 && x < 250 && y > 150 && y < 250;
         return inside ? 128 + 80 * Ridges(x, y, 9, 30) : 230.0;
       }},
      {"print at the left edge", vamor::kFeedbackCutByEdge, 500,
       [](int x, int y) { return x < 150 ? 128 + 80 * Ridges(x, y, 9, 70) : 230.0; }},
      {"crossing ridges above", vamor::kFeedbackDisorderedFlow, 500,
       [](int x, int y) {
         return 128 + 50 * Ridges(x, y, 9, 30) + (y < 130 ? 50 * Ridges(x, y, 9, 100) : 0);
       }},
      {"three crossing gratings", vamor::kFeedbackNotPassed, 500,
       [](int x, int y) {
         return 128 + 45 * Ridges(x, y, 9, 0) + 45 * Ridges(x, y, 11, 60) +
                20 * Ridges(x, y, 7, 120);
       }},
      {"500 dpi ridges declared 250 dpi", vamor::kFeedbackResolution, 250,
       [](int x, int y) { return 128 + 80 * Ridges(x, y, 9, 30); }},
      {"500 dpi ridges declared 1000 dpi", vamor::kFeedbackResolution, 1000,
       [](int x, int y) { return 128 + 80 * Ridges(x, y, 9, 30); }},
  };
  for (const MadeImage& made : cases) {
    const Result r = Feedback(kSide, kSide, Draw(made.grey), made.dpi);
    EXPECT_TRUE(r.Has(made.code)) << made.name << ":" << r.Words();
  }
}

TEST(CaptureFeedback, CodesNameWhereAndWhat) {
  const Result left = Feedback(
      kSide, kSide,
      Draw([](int x, int y) { return x < 150 ? 128 + 80 * Ridges(x, y, 9, 70) : 230.0; }), 500);
  EXPECT_EQ(left.feedback.measures.cutSides, vamor::kSideLeft);
  char sentence[200];
  EXPECT_NE(std::string(vamor::FeedbackSentence(vamor::kFeedbackCutByEdge, left.feedback.measures,
                                                sentence, sizeof sentence))
                .find("left edge"),
            std::string::npos);

  const Result above =
      Feedback(kSide, kSide, Draw([](int x, int y) {
                 return 128 + 50 * Ridges(x, y, 9, 30) + (y < 130 ? 50 * Ridges(x, y, 9, 100) : 0);
               }),
               500);
  EXPECT_EQ(above.feedback.measures.worstRegion, vamor::kRegionUpper);
  EXPECT_FALSE(above.Has(vamor::kFeedbackNotPassed)) << above.Words();

  // The spacing of 9-pixel ridges, and the dpi it implies when they were
  // declared at half the resolution and so drawn twice as large.
  const auto ridges = [](int x, int y) { return 128 + 80 * Ridges(x, y, 9, 30); };
  const Result right = Feedback(kSide, kSide, Draw(ridges), 500);
  EXPECT_NEAR(right.feedback.measures.ridgeSpacing, 900, 30);
  EXPECT_EQ(right.feedback.count, 0) << right.Words();
  const Result wrong = Feedback(kSide, kSide, Draw(ridges), 250);
  EXPECT_NEAR(wrong.feedback.measures.ridgeSpacing, 1800, 60);
  EXPECT_NEAR(wrong.feedback.measures.suggestedDpi, 500, 30);
  EXPECT_NE(std::string(vamor::FeedbackSentence(vamor::kFeedbackResolution, wrong.feedback.measures,
                                                sentence, sizeof sentence))
                .find("suggests about 510 dpi"),
            std::string::npos)
      << sentence;
  // Declared at twice the resolution, the ridges shrink to 4.5 pixels, finer
  // than the conditioning resolves: the image itself gives them away.
  EXPECT_GT(right.feedback.measures.fineSpacing, 600);
  const Result fine = Feedback(kSide, kSide, Draw(ridges), 1000);
  EXPECT_NEAR(fine.feedback.measures.fineSpacing, 450, 60);
  EXPECT_NEAR(fine.feedback.measures.suggestedDpi, 500, 80);

  // An empty image says so and nothing that needs a print.
  const Result empty = Feedback(kSide, kSide, Draw([](int, int) { return 200.0; }), 500);
  EXPECT_FALSE(empty.Has(vamor::kFeedbackLowContrast) || empty.Has(vamor::kFeedbackSmallForeground))
      << empty.Words();
}

TEST(CaptureFeedback, MissingRastersGiveNoCodes) {
  vamor::ExtractionDumps dumps;  // nothing filled
  vamor::CaptureFeedback feedback;
  feedback.count = 3;
  EXPECT_FALSE(vamor::ComputeCaptureFeedback(100, 100, dumps, 500, 120, &feedback));
  EXPECT_EQ(feedback.count, 0);
}

TEST(CaptureFeedback, CleanSamplesDrawNoCodes) {
  std::vector<test_images::IndexedImage> samples;
  test_images::ReadIndexedImages(VAMOR_SAMPLES_DIR, &samples);
  ASSERT_FALSE(samples.empty());
  int clean = 0;
  for (const auto& s : samples) {
    const Result r = Feedback(s.image.width, s.image.height, s.image.pixels, s.image.dpi);
    // The 96 x 103 sample is a poor capture, a tenth of it foreground: it must
    // say so; the others are clean.
    if (s.image.width < 100) {
      // Its ridges, 4 pixels apart, say it was taken at about 250 dpi.
      EXPECT_TRUE(r.Has(vamor::kFeedbackSmallForeground)) << s.name << ":" << r.Words();
      EXPECT_TRUE(r.Has(vamor::kFeedbackResolution)) << s.name << ":" << r.Words();
      EXPECT_NEAR(r.feedback.measures.suggestedDpi, 250, 50);
      continue;
    }
    EXPECT_EQ(r.feedback.count, 0) << s.name << ":" << r.Words();
    ++clean;
  }
  EXPECT_GE(clean, 4);
}

}  // namespace
