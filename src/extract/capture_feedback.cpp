#include "extract/capture_feedback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/angles.h"
#include "core/row_image.h"
#include "flow/flow.h"

namespace vamor {
namespace {

using namespace feedback_limits;

bool IsForeground(uint8_t maskByte) {
  return (maskByte & 128) == 0;
}

// A rectangle of pixels, bounds included.
struct Box {
  int x0, y0, x1, y1;
  bool Inside(int x, int y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

// The grey level below which `percent` of the histogram's `total` values lie.
int Percentile(const int64_t (&histogram)[256], int64_t total, int percent) {
  const int64_t wanted = total * percent / 100;
  int64_t seen = 0;
  for (int v = 0; v < 256; ++v) {
    seen += histogram[v];
    if (seen > wanted) return v;
  }
  return 255;
}

void MeasureGrey(int width, int height, const ExtractionDumps& d, CaptureMeasures* m) {
  int64_t all[256] = {};
  int64_t fore[256] = {};
  int64_t foreCount = 0;
  const size_t n = static_cast<size_t>(width) * height;
  for (size_t i = 0; i < n; ++i) {
    ++all[d.resampledImage[i]];
    if (IsForeground(d.foregroundMask[i])) {
      ++fore[d.resampledImage[i]];
      ++foreCount;
    }
  }
  const int64_t total = static_cast<int64_t>(n);
  m->greySpread = Percentile(all, total, 99) - Percentile(all, total, 1);
  if (foreCount > 0) {
    m->foregroundSpread = Percentile(fore, foreCount, 95) - Percentile(fore, foreCount, 5);
  } else {
    m->foregroundSpread = Percentile(all, total, 95) - Percentile(all, total, 5);
  }
}

// Share (percent) of foreground pixels on row y (or column x) of the mask
// within the frame.
int RowShare(int width, const uint8_t* mask, const Box& f, int y) {
  int count = 0;
  for (int x = f.x0; x <= f.x1; ++x)
    count += IsForeground(mask[static_cast<size_t>(y) * width + x]);
  return count * 100 / (f.x1 - f.x0 + 1);
}

int ColumnShare(int width, const uint8_t* mask, const Box& f, int x) {
  int count = 0;
  for (int y = f.y0; y <= f.y1; ++y)
    count += IsForeground(mask[static_cast<size_t>(y) * width + x]);
  return count * 100 / (f.y1 - f.y0 + 1);
}

// The sides of the frame the print runs off.
int CutSides(int width, const uint8_t* mask, const Box& f) {
  const int w = f.x1 - f.x0 + 1, h = f.y1 - f.y0 + 1;
  if (w <= 2 * kEdgeBand || h <= 2 * kEdgeBand) return 0;
  int64_t count = 0, sumX = 0, sumY = 0;
  for (int y = f.y0; y <= f.y1; ++y) {
    for (int x = f.x0; x <= f.x1; ++x) {
      if (!IsForeground(mask[static_cast<size_t>(y) * width + x])) continue;
      ++count;
      sumX += x - f.x0;
      sumY += y - f.y0;
    }
  }
  if (count == 0) return 0;
  // Offsets of the foreground centre from the frame centre, percent of the size.
  const int64_t dx = (2 * sumX - count * (w - 1)) * 50 / (count * w);
  const int64_t dy = (2 * sumY - count * (h - 1)) * 50 / (count * h);
  int sides = 0;
  if (dy <= -kEdgeOffsetPercent && RowShare(width, mask, f, f.y0 + kEdgeBand) >= kEdgeCutPercent) {
    sides |= kSideTop;
  }
  if (dy >= kEdgeOffsetPercent && RowShare(width, mask, f, f.y1 - kEdgeBand) >= kEdgeCutPercent) {
    sides |= kSideBottom;
  }
  if (dx <= -kEdgeOffsetPercent &&
      ColumnShare(width, mask, f, f.x0 + kEdgeBand) >= kEdgeCutPercent) {
    sides |= kSideLeft;
  }
  if (dx >= kEdgeOffsetPercent &&
      ColumnShare(width, mask, f, f.x1 - kEdgeBand) >= kEdgeCutPercent) {
    sides |= kSideRight;
  }
  return sides;
}

// The foreground's bounding box split in thirds: the middle cell is the
// centre, the middle row's outer cells left and right, the top and bottom
// rows upper and lower.
void MeasureRegions(int width, int height, const ExtractionDumps& d, CaptureMeasures* m) {
  int x0 = width, x1 = -1, y0 = height, y1 = -1;
  int64_t foreCount = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!IsForeground(d.foregroundMask[static_cast<size_t>(y) * width + x])) continue;
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
      ++foreCount;
    }
  }
  if (foreCount == 0) return;
  int64_t sum[6] = {};
  int64_t count[6] = {};
  const int bw = x1 - x0 + 1;
  const int bh = y1 - y0 + 1;
  for (int y = y0; y <= y1; ++y) {
    const int row = (y - y0) * 3 / bh;
    for (int x = x0; x <= x1; ++x) {
      const size_t i = static_cast<size_t>(y) * width + x;
      if (!IsForeground(d.foregroundMask[i])) continue;
      const int column = (x - x0) * 3 / bw;
      const int region = row == 0      ? kRegionUpper
                         : row == 2    ? kRegionLower
                         : column == 0 ? kRegionLeft
                         : column == 2 ? kRegionRight
                                       : kRegionCentre;
      sum[region] += d.disorderMap[i];
      ++count[region];
    }
  }
  for (int r = kRegionUpper; r <= kRegionCentre; ++r) {
    if (count[r] * 100 < foreCount * kMinRegionPercent) continue;
    const int mean = static_cast<int>(sum[r] / count[r]);
    if (m->worstRegion == kRegionNone || mean > m->worstRegionDisorder) {
      m->worstRegion = r;
      m->worstRegionDisorder = mean;
    }
  }
}

int SuggestedDpi(int declaredDpi, int spacing) {
  const int64_t dpi = static_cast<int64_t>(declaredDpi) * spacing / kNominalSpacing;
  return static_cast<int>((dpi + 5) / 10 * 10);
}

// Mean ridge spacing over the foreground. Along a row, ridges of orientation
// t and spacing s cross the mean grey level 2 |sin t| / s times per pixel,
// along a column 2 |cos t| / s times; summing the expected factors over the
// foreground and dividing by the crossings counted gives s.
void MeasureSpacing(int width, int height, const ExtractionDumps& d, int declaredDpi,
                    int disorderLimit, int minSamples, const Box& inner, CaptureMeasures* m) {
  const uint8_t* grey = d.conditionedImage;
  const uint8_t* orientation = d.orientationField;
  auto clear = [&d, disorderLimit, &inner, width](size_t i) {
    return IsForeground(d.foregroundMask[i]) && d.disorderMap[i] < disorderLimit &&
           inner.Inside(static_cast<int>(i % width), static_cast<int>(i / width));
  };
  int64_t factor = 0;  // sum of |sin| + |cos|, in ten-thousandths
  int64_t crossings = 0;
  for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
    const int o = orientation[i] & 127;
    if (!clear(i) || o == kNoOrientation) continue;
    factor += std::abs(SineTable[o]) + std::abs(CosineTable[o]);
  }
  // One line of pixels, `step` apart: crossings between the two levels,
  // counted only while on clear ridges and once a level was reached.
  auto countLine = [&](size_t start, size_t step, int length) {
    int state = 0;  // -1 below the low level, 1 above the high level
    for (int k = 0; k < length; ++k) {
      const size_t i = start + step * static_cast<size_t>(k);
      if (!clear(i)) {
        state = 0;
        continue;
      }
      const int level = grey[i] < kCrossLow ? -1 : grey[i] > kCrossHigh ? 1 : 0;
      if (level != 0 && level != state) {
        if (state != 0) ++crossings;
        state = level;
      }
    }
  };
  for (int y = 0; y < height; ++y) countLine(static_cast<size_t>(y) * width, 1, width);
  for (int x = 0; x < width; ++x) countLine(static_cast<size_t>(x), width, height);
  m->spacingSamples = static_cast<int>(crossings < 2000000000 ? crossings : 2000000000);
  if (crossings < minSamples) return;
  // s = 2 * factor / crossings, factor in 1/10000: hundredths of a pixel.
  m->ridgeSpacing = static_cast<int>(2 * factor / (crossings * 100));
  m->suggestedDpi = SuggestedDpi(declaredDpi, m->ridgeSpacing);
}

// Mean disorder of the (2 kFineRadius + 1)^2 windows of `image` over the
// pixels whose `level` is not `flat`, by the flow stage's own estimate (255
// where a window is flat); -1 with no such pixel, where nothing tells.
int MeanFineDisorder(int width, int height, const uint8_t* image, const std::vector<int8_t>& level,
                     int8_t flat) {
  ScopedRowImage disorder(width, height, ScopedRowImage::kForOverwrite);
  for (int y = 0; y < height; ++y) {
    std::memcpy(disorder[y], image + static_cast<size_t>(y) * width, static_cast<size_t>(width));
  }
  EstimatePixelDisorder(width, height, disorder, kFineRadius, 0);
  int64_t sum = 0, count = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (level[static_cast<size_t>(y) * width + x] == flat) continue;
      sum += disorder[y][x];
      ++count;
    }
  }
  return count > 0 ? static_cast<int>(sum / count) : -1;
}

// Ridge spacing on the image itself, for ridges finer than the conditioning
// resolves. Each pixel is classed against the mean of its clipped window
// (running column sums, then a running sum along the row): below, above, in
// between, or outside where the window is nearly flat; crossings are then
// counted along rows and columns as above, over the pixels with contrast.
// With `mask`, only its foreground pixels count (a latent's background has
// texture of its own).
void MeasureFineSpacing(int width, int height, const uint8_t* image, const uint8_t* mask,
                        int minSamples, const Box& inner, CaptureMeasures* m) {
  constexpr int8_t kFlat = 2;
  const int r = kFineRadius;
  std::vector<int8_t> level(static_cast<size_t>(width) * height, kFlat);
  std::vector<int64_t> colSum(static_cast<size_t>(width), 0), colSq(static_cast<size_t>(width), 0);
  auto addRow = [&](int y, int sign) {
    const uint8_t* row = image + static_cast<size_t>(y) * width;
    for (int x = 0; x < width; ++x) {
      colSum[x] += sign * row[x];
      colSq[x] += sign * row[x] * row[x];
    }
  };
  for (int y = 0; y < std::min(r, height); ++y) addRow(y, 1);
  int64_t region = 0;
  for (int y = 0; y < height; ++y) {
    if (y + r < height) addRow(y + r, 1);
    if (y - r - 1 >= 0) addRow(y - r - 1, -1);
    const int64_t rows = std::min(height - 1, y + r) - std::max(0, y - r) + 1;
    int64_t sum = 0, sq = 0;
    for (int x = 0; x < std::min(r, width); ++x) {
      sum += colSum[x];
      sq += colSq[x];
    }
    for (int x = 0; x < width; ++x) {
      if (x + r < width) {
        sum += colSum[x + r];
        sq += colSq[x + r];
      }
      if (x - r - 1 >= 0) {
        sum -= colSum[x - r - 1];
        sq -= colSq[x - r - 1];
      }
      const int64_t c = rows * (std::min(width - 1, x + r) - std::max(0, x - r) + 1);
      // c^2 times the variance against c^2 times kFineContrast^2.
      if (c * sq - sum * sum <= int64_t{kFineContrast} * kFineContrast * c * c) continue;
      if (!inner.Inside(x, y)) continue;
      if (mask != nullptr && !IsForeground(mask[static_cast<size_t>(y) * width + x])) continue;
      const int64_t d = image[static_cast<size_t>(y) * width + x] * c - sum;  // c (I - mean)
      level[static_cast<size_t>(y) * width + x] = d < -kFineCrossLevel * c  ? -1
                                                  : d > kFineCrossLevel * c ? 1
                                                                            : 0;
      ++region;
    }
  }
  int64_t crossings = 0;
  auto countLine = [&](size_t start, size_t step, int length) {
    int state = 0;
    for (int k = 0; k < length; ++k) {
      const int v = level[start + step * static_cast<size_t>(k)];
      if (v == kFlat) {
        state = 0;
      } else if (v != 0 && v != state) {
        if (state != 0) ++crossings;
        state = v;
      }
    }
  };
  for (int y = 0; y < height; ++y) countLine(static_cast<size_t>(y) * width, 1, width);
  for (int x = 0; x < width; ++x) countLine(static_cast<size_t>(x), width, height);
  m->fineSamples = static_cast<int>(crossings < 2000000000 ? crossings : 2000000000);
  if (crossings >= minSamples) {
    // s = 2 * (4 / pi) * region / crossings, in hundredths of a pixel.
    m->fineSpacing = static_cast<int>(2 * 12732 * region / (crossings * 100));
  }
  // Whether those crossings come from a ridge pattern, asked only where the
  // answer can change the feedback (MeasureSpacing has run).
  if (m->fineSpacing > 0 && (m->fineSpacing < kFineSpacing || m->ridgeSpacing == 0)) {
    m->fineDisorder = MeanFineDisorder(width, height, image, level, kFlat);
  }
}

// The frame: the image without border rows and columns of one exact grey
// level (the padding of a print pasted onto a plain canvas). Sets the
// frame's share of the image and the foreground's share of the frame, and
// returns the frame.
Box MeasureFrame(int width, int height, const ExtractionDumps& d, CaptureMeasures* m) {
  const uint8_t* g = d.resampledImage;
  int x0 = 0, x1 = width - 1, y0 = 0, y1 = height - 1;
  auto flatRow = [&](int y) {
    const uint8_t* row = g + static_cast<size_t>(y) * width;
    for (int x = x0 + 1; x <= x1; ++x) {
      if (row[x] != row[x0]) return false;
    }
    return true;
  };
  auto flatColumn = [&](int x) {
    for (int y = y0 + 1; y <= y1; ++y) {
      if (g[static_cast<size_t>(y) * width + x] != g[static_cast<size_t>(y0) * width + x]) {
        return false;
      }
    }
    return true;
  };
  // Peel flat sides until none is left; a uniform image keeps its whole frame.
  for (bool peeled = true; peeled && x0 < x1 && y0 < y1;) {
    peeled = false;
    if (flatRow(y0)) ++y0, peeled = true;
    if (y0 < y1 && flatRow(y1)) --y1, peeled = true;
    if (flatColumn(x0)) ++x0, peeled = true;
    if (x0 < x1 && flatColumn(x1)) --x1, peeled = true;
  }
  if (x0 >= x1 || y0 >= y1) x0 = 0, x1 = width - 1, y0 = 0, y1 = height - 1;
  int64_t fore = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x)
      fore += IsForeground(d.foregroundMask[static_cast<size_t>(y) * width + x]);
  }
  const int64_t frame = static_cast<int64_t>(x1 - x0 + 1) * (y1 - y0 + 1);
  m->framePercent = static_cast<int>(frame * 100 / (static_cast<int64_t>(width) * height));
  m->printPercent = static_cast<int>(fore * 100 / frame);
  m->printArea = static_cast<int>(std::min<int64_t>(fore, 2000000000));
  return Box{x0, y0, x1, y1};
}

// What holds the score down most: the larger of the two shortfalls the
// score rests on, foreground (100 - P) and clarity (100 - v).
int ScoreLimit(const CaptureMeasures& m, bool uniform, bool resolution, bool failed) {
  if (uniform) return kLimitEmpty;
  if (resolution) return kLimitResolution;
  if (m.disorderScore >= 255 || m.foregroundPercent == 0) return kLimitForeground;
  if (failed) return kLimitClarity;
  const int t = (255 - m.disorderScore) * 100 / 256;
  const int v = t + t / 2;
  return 100 - m.foregroundPercent > 100 - v ? kLimitForeground : kLimitClarity;
}

}  // namespace

bool ComputeCaptureFeedback(int width, int height, const ExtractionDumps& d, int declaredDpi,
                            int disorderPassLimit, int capture, CaptureFeedback* feedback) {
  *feedback = CaptureFeedback{};
  if (d.resampledImage == nullptr || d.conditionedImage == nullptr ||
      d.orientationField == nullptr || d.disorderMap == nullptr || d.foregroundMask == nullptr ||
      d.disorderScore < 0 || width <= 0 || height <= 0 || capture < 0 ||
      capture >= kCaptureKindCount) {
    return false;
  }
  CaptureMeasures& m = feedback->measures;
  m.capture = capture;
  m.foregroundPercent = d.foregroundPercent;
  m.disorderScore = d.disorderScore;
  m.quality = QualityScore(d.foregroundPercent, d.disorderScore);
  const bool latent = capture == kCaptureLatent;
  MeasureGrey(width, height, d, &m);
  // Against the whole image: a print running off a saturated sensor's edge
  // meets a side of one exact grey level too.
  m.cutSides = CutSides(width, d.foregroundMask, Box{0, 0, width - 1, height - 1});
  MeasureRegions(width, height, d, &m);
  // Ridges are measured inside the frame, away from its sides: the step
  // from a print onto its padding is no ridge.
  const Box frame = MeasureFrame(width, height, d, &m);
  // A side peeled by only a few rows is a scanner's frame line, no canvas.
  const auto margin = [](int side, int edge, int step) {
    return std::abs(side - edge) < kFrameMargin ? side : side + step * kFrameMargin;
  };
  const Box inner{margin(frame.x0, 0, 1), margin(frame.y0, 0, 1), margin(frame.x1, width - 1, -1),
                  margin(frame.y1, height - 1, -1)};
  MeasureSpacing(width, height, d, declaredDpi,
                 latent ? kLatentSpacingDisorderLimit : kSpacingDisorderLimit,
                 latent ? kLatentMinSpacingSamples : kMinSpacingSamples, inner, &m);
  MeasureFineSpacing(width, height, d.resampledImage, latent ? d.foregroundMask : nullptr,
                     latent ? kLatentMinSpacingSamples : kMinSpacingSamples, inner, &m);

  const bool uniform = m.greySpread <= kUniformSpread;
  // No ridge pattern in the windows of the fine spacing's crossings: they
  // are noise, and with no clear ridge for the flow either, nothing in the
  // image is a print.
  const bool fineRidges = m.fineDisorder < kFineRidgeDisorder;
  const bool noRidges = !uniform && !fineRidges && m.ridgeSpacing == 0;
  bool resolution = false;
  if (!uniform && fineRidges && m.fineSpacing > 0 && m.fineSpacing < kFineSpacing) {
    // Ridges this fine are smoothed away before the flow stage, so the
    // other measure cannot be trusted here.
    m.suggestedDpi = SuggestedDpi(declaredDpi, m.fineSpacing);
    resolution = true;
  } else if (!uniform && m.ridgeSpacing > 0 &&
             (m.ridgeSpacing < kMinSpacing ||
              m.ridgeSpacing > (latent ? kLatentMaxSpacing : kMaxSpacing))) {
    resolution = true;
  }
  const bool failed = static_cast<uint8_t>(m.disorderScore) >= disorderPassLimit;
  m.limit = ScoreLimit(m, uniform || noRidges, resolution, failed);

  // By cause: what is wrong with the image as a whole first; with a wrong
  // resolution, the size and clarity advice that follows from it is held
  // back, since the ridges were measured at the wrong scale. An image
  // without ridges gets no advice that needs a print: its result says that
  // nothing in it is fingerprint.
  auto add = [feedback](int code) { feedback->codes[feedback->count++] = code; };
  if (uniform) {
    add(kFeedbackEmptyImage);
  } else if (!noRidges) {
    if (resolution) add(kFeedbackResolution);
    if (m.foregroundSpread < kLowContrastSpread) add(kFeedbackLowContrast);
    const bool small = m.printPercent < kMinForegroundPercent || m.printArea < kMinPrintArea;
    // A latent mark is partial by nature: its size is no advice.
    if (!resolution && !latent && small) add(kFeedbackSmallForeground);
    if (m.cutSides != 0) add(kFeedbackCutByEdge);
    if (!resolution && m.worstRegionDisorder >= kDisorderedRegionMean) {
      add(kFeedbackDisorderedFlow);
    }
  }
  if (failed) {
    add(kFeedbackNotPassed);
  } else if (m.quality < kLowScore) {
    add(kFeedbackLowScore);
  }
  return true;
}

bool ComputeCaptureFeedback(int width, int height, const ExtractionDumps& d, int declaredDpi,
                            int disorderPassLimit, CaptureFeedback* feedback) {
  return ComputeCaptureFeedback(width, height, d, declaredDpi, disorderPassLimit, kCaptureLive,
                                feedback);
}

const char* CaptureKindName(int kind) {
  static const char* const kNames[kCaptureKindCount] = {"live", "card", "latent", "contactless"};
  return kind >= 0 && kind < kCaptureKindCount ? kNames[kind] : "?";
}

int ParseCaptureKind(const char* name) {
  for (int k = 0; k < kCaptureKindCount && name != nullptr; ++k) {
    if (std::strcmp(name, CaptureKindName(k)) == 0) return k;
  }
  return -1;
}

const char* FeedbackWord(int code) {
  static const char* const kWords[kFeedbackCodeCount] = {"empty",    "contrast", "small", "edge",
                                                         "disorder", "failed",   "dpi",   "low"};
  return code >= 0 && code < kFeedbackCodeCount ? kWords[code] : "?";
}

const char* RegionName(int region) {
  static const char* const kNames[] = {"none", "upper", "lower", "left", "right", "centre"};
  return region >= kRegionNone && region <= kRegionCentre ? kNames[region] : "none";
}

const char* SideName(int side) {
  switch (side) {
    case kSideTop:
      return "top";
    case kSideBottom:
      return "bottom";
    case kSideLeft:
      return "left";
    case kSideRight:
      return "right";
    default:
      return "none";
  }
}

namespace {

// "left", "top and right", ... for the kSide* bits.
void SideNames(int sides, char* out, int size) {
  int used = 0;
  out[0] = '\0';
  for (int b = 0; b < 4; ++b) {
    if ((sides & (1 << b)) == 0) continue;
    const int n = std::snprintf(out + used, static_cast<size_t>(size - used), "%s%s",
                                used == 0 ? "" : " and ", SideName(1 << b));
    if (n < 0 || n >= size - used) return;
    used += n;
  }
}

}  // namespace

const char* LimitName(int limit) {
  static const char* const kNames[] = {"none", "empty", "dpi", "foreground", "clarity"};
  return limit >= kLimitNone && limit <= kLimitClarity ? kNames[limit] : "none";
}

const char* LimitPhrase(const CaptureMeasures& m, char* out, int size) {
  if (size <= 0) return out;
  const size_t room = static_cast<size_t>(size);
  out[0] = '\0';
  switch (m.limit) {
    case kLimitEmpty:
      std::snprintf(out, room, "nothing in the image is fingerprint");
      break;
    case kLimitResolution:
      std::snprintf(out, room, "the declared resolution looks wrong");
      break;
    case kLimitForeground:
      if (m.foregroundPercent == 0 || m.disorderScore >= 255) {
        std::snprintf(out, room, "no part of the image was found to be fingerprint");
      } else if (m.foregroundPercent < kMinForegroundPercent &&
                 m.printPercent >= kMinForegroundPercent) {
        // The padding, not the print, makes the share small.
        std::snprintf(out, room,
                      "the print fills only %d %% of the image, the rest is plain padding",
                      m.foregroundPercent);
      } else if (m.foregroundPercent >= 50) {
        std::snprintf(out, room, "%d %% of the image is not fingerprint",
                      100 - m.foregroundPercent);
      } else {
        std::snprintf(out, room, "only %d %% of the image is fingerprint", m.foregroundPercent);
      }
      break;
    case kLimitClarity:
      if (m.worstRegion != kRegionNone) {
        std::snprintf(out, room, "the ridges are unclear, most in the %s part",
                      RegionName(m.worstRegion));
      } else {
        std::snprintf(out, room, "the ridges are unclear");
      }
      break;
    default:
      break;
  }
  return out;
}

const char* ClarityWords(int disorderScore) {
  if (disorderScore >= 255) return "no ridges found";
  if (disorderScore < kClearDisorder) return "clear ridges";
  if (disorderScore < kFairDisorder) return "fairly clear ridges";
  if (disorderScore < kUnclearDisorder) return "unclear ridges";
  return "very unclear ridges";
}

const char* ScoreCaption(const CaptureMeasures& m, char* out, int size) {
  if (size <= 0) return out;
  const size_t room = static_cast<size_t>(size);
  if (m.disorderScore >= 255 || m.foregroundPercent == 0 || m.limit == kLimitEmpty) {
    std::snprintf(out, room, "%d of 120: no part of the image was found to be fingerprint",
                  m.quality);
    return out;
  }
  const int used = std::snprintf(out, room, "%d of 120: %s over %d %% of the image", m.quality,
                                 ClarityWords(m.disorderScore), m.foregroundPercent);
  if (used > 0 && used < size && m.worstRegion != kRegionNone &&
      m.worstRegionDisorder >= kDisorderedRegionMean) {
    std::snprintf(out + used, room - static_cast<size_t>(used), "; the %s part is unclear",
                  RegionName(m.worstRegion));
  }
  return out;
}

const char* NoCodeSentence(const CaptureMeasures& m, char* out, int size) {
  if (size <= 0) return out;
  const size_t room = static_cast<size_t>(size);
  if (m.quality >= kGoodScore) {
    std::snprintf(out, room, "No capture problems found.");
  } else {
    char phrase[128];
    std::snprintf(out, room, "No single fault found; what holds the score down most: %s.",
                  LimitPhrase(m, phrase, sizeof phrase));
  }
  return out;
}

namespace {

// The sentences of each capture kind, in the order of FeedbackCode. The
// edge sentence takes the sides, the disorder sentence the region, the
// resolution sentence the suggested dpi, the failed one what limits the
// score, the low one the score and what limits it.
const char* const kSentences[kCaptureKindCount][kFeedbackCodeCount] = {
    {
        "The image is empty or uniform: place a finger on the sensor.",
        "Contrast is too low: clean the sensor, moisten a dry finger or press firmer.",
        "The print is small: press the finger flatter and centre it.",
        "The print is cut off at the %s edge: centre the finger on the sensor.",
        "Ridges are unclear in the %s part: clean the sensor and the finger and press evenly "
        "without sliding.",
        "The ridges could not be read (%s): capture the finger again.",
        "The resolution looks wrong: ridge spacing suggests about %d dpi; check the declared "
        "resolution.",
        "The score is low (%d of 120): %s.",
    },
    {
        "The image is empty or uniform: check that the card lies on the scanner and the right "
        "box was cut out.",
        "Contrast is too low: raise the scanner's contrast, or ink the finger again if the print "
        "is faint.",
        "The print is small: crop the finger's box closer, or roll the finger again from nail to "
        "nail.",
        "The print is cut off at the %s edge: crop the finger's box with a margin on that side.",
        "Ridges are unclear in the %s part: the print is smudged or over-inked there; take it "
        "again with less ink, rolling once without sliding.",
        "The ridges could not be read (%s): take the print again.",
        "The resolution looks wrong: ridge spacing suggests about %d dpi; check the resolution "
        "the card was scanned at.",
        "The score is low (%d of 120): %s.",
    },
    {
        "The image is empty or uniform: there is no mark to measure.",
        "Contrast is too low: enhance the lift, or photograph the mark again with light that "
        "raises its ridges.",
        "The mark is small.",
        "The mark is cut off at the %s edge: take in the whole mark.",
        "Ridges of the mark are unclear in the %s part.",
        "The ridges of the mark could not be read (%s).",
        "The resolution looks wrong: ridge spacing suggests about %d dpi; check the scale of the "
        "photograph or the lift.",
        "The score is low (%d of 120): %s.",
    },
    {
        "The image is empty or uniform: hold the finger in view of the camera.",
        "Contrast is too low: light the finger evenly and keep it still.",
        "The print is small: hold the finger closer to the camera so that it fills the frame.",
        "The print is cut off at the %s edge: centre the finger in the camera's view.",
        "Ridges are unclear in the %s part: hold the finger still, flat to the camera and in "
        "focus.",
        "The ridges could not be read (%s): capture again with the finger in focus.",
        "The resolution looks wrong: ridge spacing suggests about %d dpi; check the scale the "
        "photo was brought to (500 dpi is about 20 pixels per millimetre).",
        "The score is low (%d of 120): %s.",
    },
};

}  // namespace

const char* FeedbackSentence(int code, const CaptureMeasures& m, char* out, int size) {
  if (size <= 0) return out;
  const size_t room = static_cast<size_t>(size);
  out[0] = '\0';
  if (code < 0 || code >= kFeedbackCodeCount) return out;
  const int kind = m.capture >= 0 && m.capture < kCaptureKindCount ? m.capture : kCaptureLive;
  const char* format = kSentences[kind][code];
  char phrase[128];
  if (code == kFeedbackCutByEdge) {
    char sides[48];
    SideNames(m.cutSides, sides, sizeof sides);
    std::snprintf(out, room, format, sides);
  } else if (code == kFeedbackDisorderedFlow) {
    std::snprintf(out, room, format, RegionName(m.worstRegion));
  } else if (code == kFeedbackResolution) {
    std::snprintf(out, room, format, m.suggestedDpi);
  } else if (code == kFeedbackNotPassed && m.limit == kLimitResolution) {
    // Capturing again would not help: the resolution is to be put right first.
    std::snprintf(out, room,
                  "The ridges could not be read at the declared resolution: correct it first.");
  } else if (code == kFeedbackNotPassed) {
    std::snprintf(out, room, format, LimitPhrase(m, phrase, sizeof phrase));
  } else if (code == kFeedbackLowScore) {
    std::snprintf(out, room, format, m.quality, LimitPhrase(m, phrase, sizeof phrase));
  } else {
    std::snprintf(out, room, "%s", format);
  }
  return out;
}

}  // namespace vamor
