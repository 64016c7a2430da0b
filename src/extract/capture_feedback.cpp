#include "extract/capture_feedback.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/angles.h"

namespace vamor {
namespace {

using namespace feedback_limits;

bool IsForeground(uint8_t maskByte) {
  return (maskByte & 128) == 0;
}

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

// Share (percent) of foreground pixels on row y or column x of the mask.
int RowShare(int width, const uint8_t* mask, int y) {
  int count = 0;
  for (int x = 0; x < width; ++x) count += IsForeground(mask[static_cast<size_t>(y) * width + x]);
  return count * 100 / width;
}

int ColumnShare(int width, int height, const uint8_t* mask, int x) {
  int count = 0;
  for (int y = 0; y < height; ++y) count += IsForeground(mask[static_cast<size_t>(y) * width + x]);
  return count * 100 / height;
}

int CutSides(int width, int height, const uint8_t* mask) {
  if (width <= 2 * kEdgeBand || height <= 2 * kEdgeBand) return 0;
  int64_t count = 0, sumX = 0, sumY = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (!IsForeground(mask[static_cast<size_t>(y) * width + x])) continue;
      ++count;
      sumX += x;
      sumY += y;
    }
  }
  if (count == 0) return 0;
  // Offsets of the foreground centre from the image centre, percent of the size.
  const int64_t dx = (2 * sumX - count * (width - 1)) * 50 / (count * width);
  const int64_t dy = (2 * sumY - count * (height - 1)) * 50 / (count * height);
  int sides = 0;
  if (dy <= -kEdgeOffsetPercent && RowShare(width, mask, kEdgeBand) >= kEdgeCutPercent) {
    sides |= kSideTop;
  }
  if (dy >= kEdgeOffsetPercent &&
      RowShare(width, mask, height - 1 - kEdgeBand) >= kEdgeCutPercent) {
    sides |= kSideBottom;
  }
  if (dx <= -kEdgeOffsetPercent && ColumnShare(width, height, mask, kEdgeBand) >= kEdgeCutPercent) {
    sides |= kSideLeft;
  }
  if (dx >= kEdgeOffsetPercent &&
      ColumnShare(width, height, mask, width - 1 - kEdgeBand) >= kEdgeCutPercent) {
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
                    CaptureMeasures* m) {
  const uint8_t* grey = d.conditionedImage;
  const uint8_t* orientation = d.orientationField;
  auto clear = [&d](size_t i) {
    return IsForeground(d.foregroundMask[i]) && d.disorderMap[i] < kSpacingDisorderLimit;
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
  if (crossings < kMinSpacingSamples) return;
  // s = 2 * factor / crossings, factor in 1/10000: hundredths of a pixel.
  m->ridgeSpacing = static_cast<int>(2 * factor / (crossings * 100));
  m->suggestedDpi = SuggestedDpi(declaredDpi, m->ridgeSpacing);
}

// Ridge spacing on the image itself, for ridges finer than the conditioning
// resolves. Each pixel is classed against the mean of its clipped window
// (running column sums, then a running sum along the row): below, above, in
// between, or outside where the window is nearly flat; crossings are then
// counted along rows and columns as above, over the pixels with contrast.
void MeasureFineSpacing(int width, int height, const uint8_t* image, CaptureMeasures* m) {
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
  if (crossings < kMinSpacingSamples) return;
  // s = 2 * (4 / pi) * region / crossings, in hundredths of a pixel.
  m->fineSpacing = static_cast<int>(2 * 12732 * region / (crossings * 100));
}

}  // namespace

bool ComputeCaptureFeedback(int width, int height, const ExtractionDumps& d, int declaredDpi,
                            int disorderPassLimit, CaptureFeedback* feedback) {
  *feedback = CaptureFeedback{};
  if (d.resampledImage == nullptr || d.conditionedImage == nullptr ||
      d.orientationField == nullptr || d.disorderMap == nullptr || d.foregroundMask == nullptr ||
      d.disorderScore < 0 || width <= 0 || height <= 0) {
    return false;
  }
  CaptureMeasures& m = feedback->measures;
  m.foregroundPercent = d.foregroundPercent;
  m.disorderScore = d.disorderScore;
  MeasureGrey(width, height, d, &m);
  m.cutSides = CutSides(width, height, d.foregroundMask);
  MeasureRegions(width, height, d, &m);
  MeasureSpacing(width, height, d, declaredDpi, &m);
  MeasureFineSpacing(width, height, d.resampledImage, &m);

  auto add = [feedback](int code) { feedback->codes[feedback->count++] = code; };
  const bool uniform = m.greySpread <= kUniformSpread;
  if (uniform) {
    add(kFeedbackEmptyImage);
  } else {
    if (m.foregroundSpread < kLowContrastSpread) add(kFeedbackLowContrast);
    if (m.foregroundPercent < kMinForegroundPercent) add(kFeedbackSmallForeground);
    if (m.cutSides != 0) add(kFeedbackCutByEdge);
    if (m.worstRegionDisorder >= kDisorderedRegionMean) add(kFeedbackDisorderedFlow);
  }
  if (static_cast<uint8_t>(m.disorderScore) >= disorderPassLimit) add(kFeedbackNotPassed);
  if (!uniform && m.fineSpacing > 0 && m.fineSpacing < kFineSpacing) {
    // Ridges this fine are smoothed away before the flow stage, so the
    // other measure cannot be trusted here.
    m.suggestedDpi = SuggestedDpi(declaredDpi, m.fineSpacing);
    add(kFeedbackResolution);
  } else if (!uniform && m.ridgeSpacing > 0 &&
             (m.ridgeSpacing < kMinSpacing || m.ridgeSpacing > kMaxSpacing)) {
    add(kFeedbackResolution);
  }
  return true;
}

const char* FeedbackWord(int code) {
  static const char* const kWords[kFeedbackCodeCount] = {"empty",    "contrast", "small", "edge",
                                                         "disorder", "failed",   "dpi"};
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

const char* FeedbackSentence(int code, const CaptureMeasures& m, char* out, int size) {
  static const char* const kSentences[kFeedbackCodeCount] = {
      "The image is empty or uniform: place a finger on the sensor.",
      "Contrast is too low: clean the sensor, moisten a dry finger or press firmer.",
      "Too little of the image is fingerprint: press the finger flatter and centre it.",
      "The print is cut off at the %s edge: centre the finger on the sensor.",
      "Ridges are unclear in the %s part: clean the sensor and the finger and press evenly "
      "without sliding.",
      "The ridges could not be read: capture the finger again.",
      "The resolution looks wrong: ridge spacing suggests about %d dpi; check the declared "
      "resolution.",
  };
  if (size <= 0) return out;
  const size_t room = static_cast<size_t>(size);
  out[0] = '\0';
  if (code < 0 || code >= kFeedbackCodeCount) return out;
  if (code == kFeedbackCutByEdge) {
    char sides[48];
    SideNames(m.cutSides, sides, sizeof sides);
    std::snprintf(out, room, kSentences[code], sides);
  } else if (code == kFeedbackDisorderedFlow) {
    std::snprintf(out, room, kSentences[code], RegionName(m.worstRegion));
  } else if (code == kFeedbackResolution) {
    std::snprintf(out, room, kSentences[code], m.suggestedDpi);
  } else {
    std::snprintf(out, room, "%s", kSentences[code]);
  }
  return out;
}

}  // namespace vamor
