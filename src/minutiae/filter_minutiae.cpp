// Marks unreliable minutiae deleted: crowded ones, opposed pairs, those near
// the border or the background, and those without grey-level ridge contrast.
#include <cstdlib>

#include "core/angles.h"
#include "minutiae/minutiae.h"

namespace vamor {
namespace {

constexpr int kCrowdDistance = 15;  // IntHypot below this: dx^2 + dy^2 < 196
constexpr int kCrowdRows = 15;
constexpr int kCrowdMaxNeighbours = 5;
constexpr int kPairDistance = 6;       // dx^2 + dy^2 < 36
constexpr int kPairTouchDistance = 3;  // the same pixel or an 8-neighbour
constexpr int kPairRows = 10;
constexpr int kPairTolerance = 19;  // opposed: (a - b) mod 240 within 102..138
constexpr int kMarginRadius = 10;
constexpr int kPatchSize = 30;
constexpr int kPatchCentre = 15;
constexpr int kMinHalfContrast = 130;  // hundredths of a grey level per pixel
constexpr int kMinTotalContrast = 760;

constexpr int kMarkCrowded = -15;
constexpr int kMarkOpposed = -45;
constexpr int kMarkMargin = -25;
constexpr int kMarkNoContrast = -1;

int Distance(const FeatureSet& fs, int i, int j) {
  return IntHypot(std::abs(fs.minutiaX[i] - fs.minutiaX[j]),
                  std::abs(fs.minutiaY[i] - fs.minutiaY[j]));
}

// Minutiae come in scan order (minutiaY never decreases), so only those
// within a few rows need comparing: farther ones can never be close enough.
void FilterCrowded(FeatureSet* fs, int count) {
  int start = 0;
  for (int i = 0; i < count; ++i) {
    while (fs->minutiaY[i] - fs->minutiaY[start] > kCrowdRows) ++start;
    int neighbours = 0;
    // Deleted minutiae count as neighbours too.
    for (int j = start; j < count && fs->minutiaY[j] - fs->minutiaY[i] <= kCrowdRows; ++j) {
      if (j != i && Distance(*fs, i, j) < kCrowdDistance) ++neighbours;
    }
    if (neighbours > kCrowdMaxNeighbours) fs->minutiaDir[i] = kMarkCrowded;
  }
}

void FilterOpposedPairs(FeatureSet* fs, int count) {
  for (int i = 0; i < count; ++i) {
    for (int j = i + 1; j < count && fs->minutiaY[j] - fs->minutiaY[i] <= kPairRows; ++j) {
      if (fs->minutiaDir[i] < 0) break;
      if (fs->minutiaDir[j] < 0) continue;
      const int d = Distance(*fs, i, j);
      const bool bothForks = fs->minutiaType[i] == 1 && fs->minutiaType[j] == 1;
      if (d >= kPairDistance || !(bothForks || d < kPairTouchDistance)) continue;
      const int a = ((fs->minutiaDir[i] - fs->minutiaDir[j]) % 240 + 240) % 240;
      if (std::abs(a - 120) < kPairTolerance) {
        fs->minutiaDir[i] = kMarkOpposed;
        fs->minutiaDir[j] = kMarkOpposed;
      }
    }
  }
}

bool WindowInForeground(int width, int height, const RowImage mask, int x, int y) {
  if (x - kMarginRadius < 0 || x + kMarginRadius >= width || y - kMarginRadius < 0 ||
      y + kMarginRadius >= height) {
    return false;
  }
  for (int r = y - kMarginRadius; r <= y + kMarginRadius; ++r) {
    for (int c = x - kMarginRadius; c <= x + kMarginRadius; ++c) {
      if ((mask[r][c] & 128) != 0) return false;
    }
  }
  return true;
}

void FilterMargin(int width, int height, const RowImage mask, FeatureSet* fs, int count) {
  for (int i = 0; i < count; ++i) {
    if (fs->minutiaDir[i] < 0) continue;
    if (!WindowInForeground(width, height, mask, fs->minutiaX[i], fs->minutiaY[i])) {
      fs->minutiaDir[i] = kMarkMargin;
    }
  }
}

// Samples the grey image in the frame of the minutia: patch columns run
// along its direction, rows across it, the minutia at patch (15, 15).
void SamplePatch(int width, int height, const RowImage grey, int x, int y, int dir,
                 RowImage patch) {
  const int turned = (240 - dir) % 240;
  const int s = SineTable[turned];
  const int c = CosineTable[turned];
  for (int r = 0; r < kPatchSize; ++r) {
    for (int k = 0; k < kPatchSize; ++k) {
      const int px = x + ((r - kPatchCentre) * s + (k - kPatchCentre) * c) / 10000;
      const int py = y + ((r - kPatchCentre) * c - (k - kPatchCentre) * s) / 10000;
      patch[r][k] = (px >= 0 && px < width && py >= 0 && py < height) ? grey[py][px] : 255;
    }
  }
}

void FilterGreyContrast(int width, int height, const RowImage grey, FeatureSet* fs, int count) {
  ScopedRowImage patch(kPatchSize, kPatchSize);
  ScopedRowImage scratch(kPatchSize, kPatchSize);
  for (int i = 0; i < count; ++i) {
    const int dir = fs->minutiaDir[i];
    if (dir < 0) continue;
    SamplePatch(width, height, grey, fs->minutiaX[i], fs->minutiaY[i], dir, patch);
    SmoothPatch(patch, scratch, kPatchSize, kPatchSize);
    if (PatchContrastFails(patch, scratch, kPatchSize) != 0) fs->minutiaDir[i] = kMarkNoContrast;
  }
}

int Clamp(int v, int lo, int hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

void SmoothPatch(RowImage patch, RowImage scratch, int width, int height) {
  if (width < 3 || height < 3) return;
  // Means go to the scratch raster first, so every one reads the unsmoothed
  // patch; border cells then repeat their nearest inner cell.
  for (int r = 1; r <= height - 2; ++r) {
    for (int k = 1; k <= width - 2; ++k) {
      int sum = 0;
      for (int dr = -1; dr <= 1; ++dr) {
        for (int dk = -1; dk <= 1; ++dk) sum += patch[r + dr][k + dk];
      }
      scratch[r][k] = static_cast<uint8_t>(sum / 9);
    }
  }
  for (int r = 0; r < height; ++r) {
    for (int k = 0; k < width; ++k) {
      patch[r][k] = scratch[Clamp(r, 1, height - 2)][Clamp(k, 1, width - 2)];
    }
  }
}

int PatchContrastFails(const uint8_t* const* patch, RowImage scratch, int n) {
  if (n < 2) return 1;
  // Grey change from one patch row to the next: across the minutia direction.
  int64_t total = 0;
  for (int r = 0; r <= n - 2; ++r) {
    for (int k = 0; k < n; ++k) {
      const int d = std::abs(patch[r][k] - patch[r + 1][k]);
      scratch[r][k] = static_cast<uint8_t>(d);
      total += d;
    }
  }
  for (int k = 0; k < n; ++k) scratch[n - 1][k] = 0;
  const int64_t cap = 2 * (total / (static_cast<int64_t>(n - 1) * n));
  int64_t top = 0, bottom = 0, left = 0, right = 0;
  const int half = n / 2;
  for (int r = 0; r < n; ++r) {
    for (int k = 0; k < n; ++k) {
      const int64_t v = scratch[r][k] > cap ? cap : scratch[r][k];
      (r < half ? top : bottom) += v;
      (k < half ? left : right) += v;
    }
  }
  const int64_t cells = static_cast<int64_t>(half) * n;
  top = top * 100 / cells;
  bottom = bottom * 100 / cells;
  left = left * 100 / cells;
  right = right * 100 / cells;
  if (top < kMinHalfContrast || bottom < kMinHalfContrast || left < kMinHalfContrast ||
      right < kMinHalfContrast) {
    return 1;
  }
  return top + bottom + left + right < kMinTotalContrast ? 1 : 0;
}

void FilterMinutiae(int width, int height, const RowImage greyImage, const RowImage mask,
                    FeatureSet* featureSet, int pairFilter, int greyCheck) {
  int count = featureSet->minutiaCount;
  if (count > kMaxMinutiae) count = kMaxMinutiae;
  if (count <= 0) return;
  FilterCrowded(featureSet, count);
  if (pairFilter != 0) FilterOpposedPairs(featureSet, count);
  FilterMargin(width, height, mask, featureSet, count);
  if (greyCheck != 0 && greyImage != nullptr) {
    FilterGreyContrast(width, height, greyImage, featureSet, count);
  }
}

}  // namespace vamor
