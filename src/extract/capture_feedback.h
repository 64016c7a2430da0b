// Capture feedback: what an operator can change about a capture, read from
// the rasters and measures one extraction already made. Nothing here feeds
// back into the extraction, so the quality and the template stay as they are.
#pragma once

#include <cstdint>

#include "core/feature_set.h"
#include "extract/extract_features.h"

namespace vamor {

// Every threshold the feedback uses, in one place (docs/feedback.md lists
// them).
namespace feedback_limits {
// Grey levels: the spread between the 1st and 99th percentile of the whole
// image at or below which the image counts as empty or uniform.
constexpr int kUniformSpread = 12;
// The spread between the 5th and 95th percentile over the foreground (over
// the whole image when there is none) below which contrast is too low.
constexpr int kLowContrastSpread = 60;
// The print is small when its foreground covers less than
// kMinForegroundPercent of the frame, or less than kMinPrintArea pixels at
// 500 dpi (about 80 square millimetres, a fifth of a flat fingertip),
// whatever the frame. The frame is the image without its padding: border
// rows and columns of one exact grey level, as a print pasted onto a plain
// canvas has, which no sensor delivers.
constexpr int kMinForegroundPercent = 25;
constexpr int kMinPrintArea = 30000;
// Ridge spacing is measured at least kFrameMargin pixels inside the sides of
// the frame that border at least kFrameMargin pixels of padding.
constexpr int kFrameMargin = 8;
// Scores below kLowScore name what limits them.
constexpr int kLowScore = 30;
// A score at or above kGoodScore with no code is a capture with nothing to
// change; below it the caption still names what holds it down.
constexpr int kGoodScore = 60;
// The words of the ridges' clarity over the print, by the disorder score:
// clear below kClearDisorder, fairly clear below kFairDisorder, unclear
// below kUnclearDisorder (the default pass limit), very unclear from it.
constexpr int kClearDisorder = 60;
constexpr int kFairDisorder = 90;
constexpr int kUnclearDisorder = 120;
// A side cuts the print when at least kEdgeCutPercent of the line
// kEdgeBand pixels inside it is foreground and the foreground's centre lies
// at least kEdgeOffsetPercent of the image size off the image centre towards
// it: the print runs off that side instead of filling the sensor.
constexpr int kEdgeBand = 20;
constexpr int kEdgeCutPercent = 50;
constexpr int kEdgeOffsetPercent = 15;
// A region of the foreground (upper, lower, left, right, centre) is
// disordered when its mean disorder reaches this value and it holds at least
// kMinRegionPercent of the foreground.
constexpr int kDisorderedRegionMean = 110;
constexpr int kMinRegionPercent = 10;
// Ridge spacing at 500 dpi, in hundredths of a pixel: fingertip ridges lie
// about 0.45 mm apart, 8.86 pixels. The resolution looks wrong when the mean
// spacing over the foreground falls outside kMinSpacing..kMaxSpacing (about
// 0.33 to 0.66 mm), which people's ridges stay within; judged only on at
// least kMinSpacingSamples ridge crossings, counted where the ridges are
// clear enough to follow: on foreground pixels of disorder below
// kSpacingDisorderLimit (broken ridges hide crossings and widen the spacing).
constexpr int kNominalSpacing = 886;
constexpr int kMinSpacing = 650;
constexpr int kMaxSpacing = 1300;
constexpr int kMinSpacingSamples = 1000;
constexpr int kSpacingDisorderLimit = 100;
// Latent marks: their ridges are broken and faint even where the flow is
// clear, and a crossing missed widens the spacing, so only their clearest
// ridges are measured, on more crossings, and a spacing is called too wide
// only beyond kLatentMaxSpacing (a 1000 dpi mark declared 500 dpi measures
// about 17.7 pixels).
constexpr int kLatentSpacingDisorderLimit = 60;
constexpr int kLatentMinSpacingSamples = 3000;
constexpr int kLatentMaxSpacing = 1500;
// Crossing levels of the contrast-stretched image around its local mean.
constexpr int kCrossLow = 96;
constexpr int kCrossHigh = 160;
// Ridges too fine for the conditioning to resolve (an image declared at too
// high a resolution) are measured on the image itself: crossings of each
// pixel through the mean of its (2 kFineRadius + 1)^2 window, by more than
// kFineCrossLevel grey levels, where that window's standard deviation
// exceeds kFineContrast, with the mean factor 4 / pi of orientations spread
// evenly. A spacing below kFineSpacing on at least kMinSpacingSamples
// crossings makes the resolution look wrong. This measure runs about 8 %
// below the other on clean prints, hence its lower limit.
constexpr int kFineRadius = 4;
constexpr int kFineCrossLevel = 10;
constexpr int kFineContrast = 15;
constexpr int kFineSpacing = 600;
// Noise has no ridges to measure a spacing from, yet its pixels cross their
// windows' mean at every step. Where the fine spacing is measured and would
// count (below kFineSpacing), or the flow shows no clear ridge at all, the
// same windows of the image are read as the flow stage reads a ridge
// pattern: their mean disorder at or above kFineRidgeDisorder (noise, which
// varies alike in every direction, gives about 230; the finest prints stay
// below 185) means there is no ridge pattern, so no spacing and no
// resolution to judge, and without clear ridges for the flow either, no
// print.
constexpr int kFineRidgeDisorder = 192;
}  // namespace feedback_limits

// The codes keep their numbers (callers store them); a feedback lists them
// by cause, not by number: empty, dpi, contrast, small, edge, disorder,
// failed, low.
enum FeedbackCode {
  kFeedbackEmptyImage = 0,
  kFeedbackLowContrast,
  kFeedbackSmallForeground,
  kFeedbackCutByEdge,
  kFeedbackDisorderedFlow,
  kFeedbackNotPassed,
  kFeedbackResolution,
  kFeedbackLowScore,
  kFeedbackCodeCount
};

// What the image is a capture of; it chooses the words of the advice and
// which advice applies (an ink card has no sensor to clean, a latent mark
// no finger to press again).
enum CaptureKind {
  kCaptureLive = 0,     // a finger on a live-scan sensor
  kCaptureCard,         // an inked or printed card, scanned
  kCaptureLatent,       // a latent mark, lifted or photographed
  kCaptureContactless,  // a finger photographed by a camera
  kCaptureKindCount
};

// "live", "card", "latent", "contactless".
const char* CaptureKindName(int kind);
// The kind of one of those names; -1 for any other text.
int ParseCaptureKind(const char* name);

// What holds a failed or low score down (CaptureMeasures::limit).
enum FeedbackLimit {
  kLimitNone = 0,
  kLimitEmpty,       // nothing in the image is fingerprint (empty, or no ridge pattern)
  kLimitResolution,  // the declared resolution looks wrong
  kLimitForeground,  // too little of the image is fingerprint
  kLimitClarity,     // the ridges are unclear (worstRegion says where)
};

enum FeedbackRegion {
  kRegionNone = 0,
  kRegionUpper,
  kRegionLower,
  kRegionLeft,
  kRegionRight,
  kRegionCentre
};

// Bits of CaptureMeasures::cutSides.
enum { kSideTop = 1, kSideBottom = 2, kSideLeft = 4, kSideRight = 8 };

// The measures behind the codes (all of them, whether a code fired or not).
struct CaptureMeasures {
  int greySpread = 0;        // 99th minus 1st percentile, whole image
  int foregroundSpread = 0;  // 95th minus 5th percentile over the foreground
  int foregroundPercent = 0;
  int disorderScore = 255;
  int cutSides = 0;               // kSide* bits
  int worstRegion = kRegionNone;  // region with the highest mean disorder
  int worstRegionDisorder = 0;    // its mean disorder
  int ridgeSpacing = 0;           // hundredths of a pixel at 500 dpi; 0 unmeasured
  int spacingSamples = 0;         // crossings the spacing rests on
  int fineSpacing = 0;            // the same on the image itself (fine ridges)
  int fineSamples = 0;
  // Mean disorder of the image's own windows where the fine spacing counts
  // crossings; -1 where it was not needed: the fine spacing unmeasured, or
  // not below kFineSpacing while the flow found clear ridges.
  int fineDisorder = -1;
  int suggestedDpi = 0;    // dpi the spacing implies (nearest 10); 0 unmeasured
  int framePercent = 100;  // share of the image inside the frame (padding left out)
  int printPercent = 0;    // foreground share of the frame
  int printArea = 0;       // foreground pixels at 500 dpi
  int quality = 0;         // the score the measures give
  int limit = kLimitNone;  // what holds the score down most
  int capture = kCaptureLive;
};

struct CaptureFeedback {
  int count = 0;
  int codes[kFeedbackCodeCount] = {};  // in the order of FeedbackCode
  CaptureMeasures measures;
};

// Reads the dumps of one finished extraction: resampledImage,
// conditionedImage, orientationField, disorderMap and foregroundMask must be
// filled (width * height bytes each) along with disorderScore and
// foregroundPercent. `declaredDpi` is the resolution the caller gave the
// image; `disorderPassLimit` the context's pass limit; `capture` a
// CaptureKind (live when left out). False, with no codes, when a raster is
// missing, the extraction filled no dumps or the kind is not one of them.
bool ComputeCaptureFeedback(int width, int height, const ExtractionDumps& dumps, int declaredDpi,
                            int disorderPassLimit, int capture, CaptureFeedback* feedback);
bool ComputeCaptureFeedback(int width, int height, const ExtractionDumps& dumps, int declaredDpi,
                            int disorderPassLimit, CaptureFeedback* feedback);

// A short word for tables ("uniform", "contrast", ...).
const char* FeedbackWord(int code);
// One sentence for the operator, in the words of measures.capture; it
// depends on the measures, so it is written into `out` (at most `size` bytes,
// always terminated). Returns out.
const char* FeedbackSentence(int code, const CaptureMeasures& measures, char* out, int size);
// "empty", "dpi", "foreground", "clarity" or "none" for measures.limit.
const char* LimitName(int limit);
// What holds the score down, in plain words ("the ridges are unclear, most
// in the upper part"); "" when nothing does. Written into `out` as above.
const char* LimitPhrase(const CaptureMeasures& measures, char* out, int size);
// "clear ridges", "fairly clear ridges", "unclear ridges", "very unclear
// ridges" or "no ridges found" for a disorder score.
const char* ClarityWords(int disorderScore);
// The plain caption of a score: "52 of 120: clear ridges over 76 % of the
// image; the upper part is unclear". Written into `out` as above.
const char* ScoreCaption(const CaptureMeasures& measures, char* out, int size);
// What to say when no code fired: nothing to change for a good score;
// below kGoodScore what holds the score down. Written into `out` as above.
const char* NoCodeSentence(const CaptureMeasures& measures, char* out, int size);
const char* RegionName(int region);
// "top", "bottom", "left" or "right" for one kSide* bit.
const char* SideName(int side);

}  // namespace vamor
