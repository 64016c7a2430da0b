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

Result Feedback(int width, int height, const Bytes& pixels, int dpi,
                int capture = vamor::kCaptureLive) {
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
  EXPECT_TRUE(vamor::ComputeCaptureFeedback(w, h, d.dumps, dpi, c->disorderPassLimit, capture,
                                            &r.feedback));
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

Bytes Draw(const std::function<double(int, int)>& grey, int side = kSide) {
  Bytes pixels(static_cast<size_t>(side) * side);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      pixels[static_cast<size_t>(y) * side + x] =
          static_cast<uint8_t>(std::clamp(grey(x, y), 0.0, 255.0));
    }
  }
  return pixels;
}

std::string Sentence(int code, const vamor::CaptureMeasures& measures) {
  char text[256];
  return vamor::FeedbackSentence(code, measures, text, sizeof text);
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A grey level of +-1 from a hash of the position: a canvas with grain, as
// scanners and cameras give, in place of one exact level.
double Grain(int x, int y) {
  const uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  return static_cast<double>((h >> 7) % 3) - 1;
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
      // Its ridges, 4 pixels apart, say it was taken at about 250 dpi: that
      // comes first, and the size and clarity advice it explains is held back.
      ASSERT_GT(r.feedback.count, 0) << s.name;
      EXPECT_EQ(r.feedback.codes[0], vamor::kFeedbackResolution) << s.name << ":" << r.Words();
      EXPECT_FALSE(r.Has(vamor::kFeedbackSmallForeground)) << s.name << ":" << r.Words();
      EXPECT_FALSE(r.Has(vamor::kFeedbackDisorderedFlow)) << s.name << ":" << r.Words();
      EXPECT_NEAR(r.feedback.measures.suggestedDpi, 250, 50);
      EXPECT_EQ(r.feedback.measures.limit, vamor::kLimitResolution);
      // Capturing again would not help; the resolution is put right first.
      if (r.Has(vamor::kFeedbackNotPassed)) {
        EXPECT_EQ(Sentence(vamor::kFeedbackNotPassed, r.feedback.measures),
                  "The ridges could not be read at the declared resolution: correct it first.");
      }
      continue;
    }
    EXPECT_EQ(r.feedback.count, 0) << s.name << ":" << r.Words();
    ++clean;
  }
  EXPECT_GE(clean, 4);
}

// A print of 9-pixel ridges declared at 250 dpi, crossed by a second
// grating in its upper third: at live-scan rules the resolution is named
// first and the unclear upper part, which follows from it, is held back.
TEST(CaptureFeedback, AWrongResolutionComesFirstAndHoldsBackWhatFollowsFromIt) {
  const auto crossed = [](int x, int y) {
    return 128 + 50 * Ridges(x, y, 9, 30) + (y < 130 ? 50 * Ridges(x, y, 9, 100) : 0);
  };
  const Result right = Feedback(kSide, kSide, Draw(crossed), 500);
  ASSERT_TRUE(right.Has(vamor::kFeedbackDisorderedFlow)) << right.Words();
  const Result wrong = Feedback(kSide, kSide, Draw(crossed), 250);
  ASSERT_GT(wrong.feedback.count, 0);
  EXPECT_EQ(wrong.feedback.codes[0], vamor::kFeedbackResolution) << wrong.Words();
  EXPECT_FALSE(wrong.Has(vamor::kFeedbackDisorderedFlow)) << wrong.Words();
  EXPECT_FALSE(wrong.Has(vamor::kFeedbackSmallForeground)) << wrong.Words();
}

TEST(CaptureFeedback, TheCaptureKindChoosesTheWordsAndWhichAdviceApplies) {
  struct Kind {
    const char* name;
    int kind;
  };
  const std::vector<Kind> kinds = {{"live", vamor::kCaptureLive},
                                   {"card", vamor::kCaptureCard},
                                   {"latent", vamor::kCaptureLatent},
                                   {"contactless", vamor::kCaptureContactless}};
  for (const Kind& k : kinds) {
    EXPECT_EQ(vamor::ParseCaptureKind(k.name), k.kind);
    EXPECT_EQ(std::string(vamor::CaptureKindName(k.kind)), k.name);
  }
  for (const char* bad : {"", "Live", "ink", "live "}) EXPECT_EQ(vamor::ParseCaptureKind(bad), -1);
  EXPECT_EQ(vamor::ParseCaptureKind(nullptr), -1);

  // Every sentence of every kind: only a live capture has a sensor, and no
  // two kinds share the advice for an unclear region.
  vamor::CaptureMeasures m;
  m.cutSides = vamor::kSideLeft;
  m.worstRegion = vamor::kRegionUpper;
  m.suggestedDpi = 1000;
  m.limit = vamor::kLimitClarity;
  m.quality = 17;
  std::vector<std::string> unclear;
  for (const Kind& k : kinds) {
    m.capture = k.kind;
    for (int code = 0; code < vamor::kFeedbackCodeCount; ++code) {
      const std::string text = Sentence(code, m);
      EXPECT_FALSE(text.empty()) << k.name << " " << code;
      const bool sensorAdvice =
          code == vamor::kFeedbackEmptyImage || code == vamor::kFeedbackLowContrast ||
          code == vamor::kFeedbackCutByEdge || code == vamor::kFeedbackDisorderedFlow;
      EXPECT_EQ(Contains(text, "sensor"), k.kind == vamor::kCaptureLive && sensorAdvice)
          << k.name << ": " << text;
    }
    unclear.push_back(Sentence(vamor::kFeedbackDisorderedFlow, m));
  }
  std::sort(unclear.begin(), unclear.end());
  EXPECT_EQ(std::unique(unclear.begin(), unclear.end()), unclear.end());

  // A latent mark is partial by nature: a small one is not told so, but its
  // low score still names what limits it.
  const auto patch = [](int x, int y) {
    const bool inside = x > 150 && x < 250 && y > 150 && y < 250;
    return inside ? 128 + 80 * Ridges(x, y, 9, 30) : 230.0 + Grain(x, y);
  };
  const Result live = Feedback(kSide, kSide, Draw(patch), 500);
  const Result latent = Feedback(kSide, kSide, Draw(patch), 500, vamor::kCaptureLatent);
  EXPECT_TRUE(live.Has(vamor::kFeedbackSmallForeground)) << live.Words();
  EXPECT_FALSE(latent.Has(vamor::kFeedbackSmallForeground)) << latent.Words();
  EXPECT_TRUE(latent.Has(vamor::kFeedbackLowScore) || latent.Has(vamor::kFeedbackNotPassed))
      << latent.Words();

  // A kind outside the list gives no feedback rather than some kind's words.
  vamor::ExtractionDumps dumps;
  vamor::CaptureFeedback feedback;
  EXPECT_FALSE(vamor::ComputeCaptureFeedback(100, 100, dumps, 500, 120, vamor::kCaptureKindCount,
                                             &feedback));
}

// Ridges in the left part, a fine texture (paper, a surface's grain) in the
// rest: at live-scan rules the texture reads as ridges too fine for
// the resolution; a latent's resolution is measured only on its print.
TEST(CaptureFeedback, ALatentsResolutionIsMeasuredOnlyOnItsRidges) {
  const auto mark = [](int x, int y) {
    if (x < 120) return 150 + 45 * Ridges(x, y, 9, 30);
    return 150 + 40 * std::sin(x * 2.2) * std::sin(y * 2.6);
  };
  const Result live = Feedback(kSide, kSide, Draw(mark), 500);
  const Result latent = Feedback(kSide, kSide, Draw(mark), 500, vamor::kCaptureLatent);
  EXPECT_TRUE(live.Has(vamor::kFeedbackResolution)) << live.Words();
  EXPECT_FALSE(latent.Has(vamor::kFeedbackResolution)) << latent.Words();
  // Declared at half its resolution, the same mark is still caught.
  const Result halved = Feedback(kSide, kSide, Draw(mark), 250, vamor::kCaptureLatent);
  EXPECT_TRUE(halved.Has(vamor::kFeedbackResolution)) << halved.Words();
}

// Grey levels 0..255 from a hash of the position: noise with no ridges.
double Noise(int x, int y) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return static_cast<double>(h & 255);
}

// Noise has no ridges, so no spacing and no resolution to judge: it is told
// that nothing in it is fingerprint, with no advice that needs a print, at
// any declared resolution and for every capture kind.
TEST(CaptureFeedback, NoiseIsNoPrintRatherThanAWrongResolution) {
  const struct {
    const char* name;
    int dpi;
    std::function<double(int, int)> grey;
  } cases[] = {
      {"noise", 500, Noise},
      {"noise declared 300 dpi", 300, Noise},
      {"noise declared 1000 dpi", 1000, Noise},
      {"faint noise", 500, [](int x, int y) { return 128 + (Noise(x, y) - 128) / 4; }},
      {"black and white noise", 500, [](int x, int y) { return Noise(x, y) < 128 ? 0.0 : 255.0; }},
      {"noise pasted on a white canvas", 500,
       [](int x, int y) { return x >= 50 && x < 350 && y >= 50 && y < 350 ? Noise(x, y) : 255.0; }},
  };
  for (const auto& c : cases) {
    for (int kind = 0; kind < vamor::kCaptureKindCount; ++kind) {
      SCOPED_TRACE(std::string(c.name) + ", " + vamor::CaptureKindName(kind));
      const Result r = Feedback(kSide, kSide, Draw(c.grey), c.dpi, kind);
      const vamor::CaptureMeasures& m = r.feedback.measures;
      EXPECT_FALSE(r.Has(vamor::kFeedbackResolution)) << r.Words();
      // A latent mark is measured on its foreground alone, which noise
      // shrunk from 1000 dpi leaves too small to judge either way.
      if (kind == vamor::kCaptureLatent && c.dpi == 1000) continue;
      ASSERT_EQ(r.feedback.count, 1) << r.Words();
      ASSERT_TRUE(r.Has(vamor::kFeedbackNotPassed)) << r.Words();
      EXPECT_GE(m.fineDisorder, vamor::feedback_limits::kFineRidgeDisorder);
      EXPECT_EQ(m.limit, vamor::kLimitEmpty);
      EXPECT_TRUE(Contains(Sentence(vamor::kFeedbackNotPassed, m),
                           "could not be read (nothing in the image is fingerprint)"))
          << Sentence(vamor::kFeedbackNotPassed, m);
      char caption[200];
      EXPECT_TRUE(Contains(vamor::ScoreCaption(m, caption, sizeof caption),
                           "no part of the image was found to be fingerprint"))
          << caption;
    }
  }
  // Ridges as fine as the noise's grain still show their ridge pattern and
  // the resolution they imply.
  const Result fine = Feedback(
      kSide, kSide, Draw([](int x, int y) { return 128 + 80 * Ridges(x, y, 9, 30); }), 1000);
  EXPECT_LT(fine.feedback.measures.fineDisorder, vamor::feedback_limits::kFineRidgeDisorder);
  EXPECT_TRUE(fine.Has(vamor::kFeedbackResolution)) << fine.Words();
}

TEST(CaptureFeedback, SmallIsJudgedByThePrintsAreaInTheFrame) {
  constexpr int kCanvas = 512;
  // A 220 x 220 print: 18 % of a 512 x 512 canvas.
  const auto print = [](int x, int y) {
    return x >= 146 && x < 366 && y >= 146 && y < 366 ? 128 + 80 * Ridges(x, y, 9, 30) : -1.0;
  };
  struct Case {
    const char* name;
    std::function<double(int, int)> background;
    bool small;
  };
  const std::vector<Case> cases = {
      {"pasted on a white canvas", [](int, int) { return 255.0; }, false},
      {"pasted on a black canvas", [](int, int) { return 0.0; }, false},
      {"on a sensor's grainy background", [](int x, int y) { return 230 + Grain(x, y); }, true},
  };
  for (const Case& c : cases) {
    const Result r = Feedback(kCanvas, kCanvas,
                              Draw(
                                  [&](int x, int y) {
                                    const double p = print(x, y);
                                    return p >= 0 ? p : c.background(x, y);
                                  },
                                  kCanvas),
                              500);
    EXPECT_EQ(r.Has(vamor::kFeedbackSmallForeground), c.small) << c.name << ":" << r.Words();
    EXPECT_FALSE(r.Has(vamor::kFeedbackResolution)) << c.name << ":" << r.Words();
    if (!c.small) {
      EXPECT_LT(r.feedback.measures.framePercent, 25) << c.name;
      EXPECT_GE(r.feedback.measures.printPercent, 50) << c.name;
    }
  }
  // However it is framed, a print of 100 x 100 pixels (4 square millimetres
  // short of 30) is small.
  const Result tiny = Feedback(kSide, kSide, Draw([](int x, int y) {
                                 const bool inside = x > 150 && x < 250 && y > 150 && y < 250;
                                 return inside ? 128 + 80 * Ridges(x, y, 9, 30) : 255.0;
                               }),
                               500);
  EXPECT_TRUE(tiny.Has(vamor::kFeedbackSmallForeground)) << tiny.Words();
}

TEST(CaptureFeedback, FailedAndLowScoresNameWhatLimitsThem) {
  // Three crossing gratings: unclear everywhere, the extraction fails.
  const Result crossed = Feedback(kSide, kSide, Draw([](int x, int y) {
                                    return 128 + 45 * Ridges(x, y, 9, 0) +
                                           45 * Ridges(x, y, 11, 60) + 20 * Ridges(x, y, 7, 120);
                                  }),
                                  500);
  ASSERT_TRUE(crossed.Has(vamor::kFeedbackNotPassed)) << crossed.Words();
  EXPECT_EQ(crossed.feedback.measures.limit, vamor::kLimitClarity);
  EXPECT_TRUE(Contains(Sentence(vamor::kFeedbackNotPassed, crossed.feedback.measures),
                       "the ridges are unclear"));

  // A clear print on a white canvas eight times its size: the score is low
  // because of the padding, and says so.
  const Result padded = Feedback(512, 512,
                                 Draw(
                                     [](int x, int y) {
                                       const bool inside =
                                           x >= 166 && x < 346 && y >= 166 && y < 346;
                                       return inside ? 128 + 80 * Ridges(x, y, 9, 30) : 255.0;
                                     },
                                     512),
                                 500);
  ASSERT_LT(padded.quality, vamor::feedback_limits::kLowScore);
  ASSERT_TRUE(padded.Has(vamor::kFeedbackLowScore)) << padded.Words();
  EXPECT_EQ(padded.feedback.measures.limit, vamor::kLimitForeground);
  const std::string low = Sentence(vamor::kFeedbackLowScore, padded.feedback.measures);
  EXPECT_TRUE(Contains(low, "The score is low (" + std::to_string(padded.quality) + " of 120)"))
      << low;
  EXPECT_TRUE(Contains(low, "the rest is plain padding")) << low;

  // An empty image: failed, because nothing is fingerprint.
  const Result empty = Feedback(kSide, kSide, Draw([](int, int) { return 200.0; }), 500);
  EXPECT_EQ(empty.feedback.measures.limit, vamor::kLimitEmpty);
  EXPECT_TRUE(Contains(Sentence(vamor::kFeedbackNotPassed, empty.feedback.measures),
                       "nothing in the image is fingerprint"));
}

// The plain caption and what a capture without a code is told.
TEST(CaptureFeedback, CaptionsSayTheScoreInPlainWords) {
  struct Case {
    int quality, foreground, disorder, region, regionDisorder, limit;
    const char* caption;
    const char* noCode;
  };
  const std::vector<Case> cases = {
      {52, 76, 74, vamor::kRegionUpper, 90, vamor::kLimitForeground,
       "52 of 120: fairly clear ridges over 76 % of the image",
       "No single fault found; what holds the score down most: 24 % of the image is not "
       "fingerprint."},
      {48, 70, 100, vamor::kRegionLeft, 130, vamor::kLimitClarity,
       "48 of 120: unclear ridges over 70 % of the image; the left part is unclear",
       "No single fault found; what holds the score down most: the ridges are unclear, most in "
       "the left part."},
      {87, 81, 31, vamor::kRegionCentre, 40, vamor::kLimitClarity,
       "87 of 120: clear ridges over 81 % of the image", "No capture problems found."},
      {0, 0, 255, vamor::kRegionNone, 0, vamor::kLimitForeground,
       "0 of 120: no part of the image was found to be fingerprint", nullptr},
  };
  for (const Case& c : cases) {
    vamor::CaptureMeasures m;
    m.quality = c.quality;
    m.foregroundPercent = c.foreground;
    m.disorderScore = c.disorder;
    m.worstRegion = c.region;
    m.worstRegionDisorder = c.regionDisorder;
    m.limit = c.limit;
    char text[256];
    EXPECT_EQ(std::string(vamor::ScoreCaption(m, text, sizeof text)), c.caption);
    if (c.noCode != nullptr) {
      EXPECT_EQ(std::string(vamor::NoCodeSentence(m, text, sizeof text)), c.noCode);
    }
  }
  // A short buffer is cut, never overrun.
  vamor::CaptureMeasures m;
  m.quality = 48;
  m.foregroundPercent = 70;
  m.disorderScore = 100;
  char small[12];
  EXPECT_EQ(std::string(vamor::ScoreCaption(m, small, sizeof small)), "48 of 120: ");
}

}  // namespace
