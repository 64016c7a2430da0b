// Marks unreliable minutiae deleted: crowded ones, opposed pairs, those near
// the border or the background, and those without grey-level ridge contrast.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "core/angles.h"
#include "core/simd.h"
#include "minutiae/minutiae.h"
#include "minutiae/minutiae_kernels.h"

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
  // Eight mask bytes at a time: the window's 21 columns as three words, the
  // last overlapping the second.
  constexpr uint64_t kBackgroundBits = 0x8080808080808080u;
  static_assert(2 * kMarginRadius + 1 >= 16 && 2 * kMarginRadius + 1 <= 24, "three words a row");
  for (int r = y - kMarginRadius; r <= y + kMarginRadius; ++r) {
    const uint8_t* p = mask[r] + x - kMarginRadius;
    uint64_t w[3];
    std::memcpy(&w[0], p, 8);
    std::memcpy(&w[1], p + 8, 8);
    std::memcpy(&w[2], p + 2 * kMarginRadius + 1 - 8, 8);
    if (((w[0] | w[1] | w[2]) & kBackgroundBits) != 0) return false;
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

// Patch cell (r, k) of a minutia at (x, y) whose frame turns by sine s and
// cosine c: its columns run along the minutia direction, its rows across it,
// the minutia at patch (15, 15).
int PatchX(int x, int r, int k, int s, int c) {
  return x + ((r - kPatchCentre) * s + (k - kPatchCentre) * c) / 10000;
}
int PatchY(int y, int r, int k, int s, int c) {
  return y + ((r - kPatchCentre) * c - (k - kPatchCentre) * s) / 10000;
}

// Samples the grey image in the frame of the minutia, 255 outside the image.
// Checked tests every cell against the image; the unchecked loop is for
// patches wholly inside it.
template <bool Checked>
void SamplePatchCells(int width, int height, const RowImage grey, int x, int y, int s, int c,
                      RowImage patch) {
  for (int r = 0; r < kPatchSize; ++r) {
    int k = 0;
    if constexpr (kSse2Forms && !Checked) {
      if (ActiveSimdLevel() != SimdLevel::Plain) {
        // The numerators of PatchX and PatchY, linear in k.
        k = SamplePatchRowSse2(grey, x, y, (r - kPatchCentre) * s - kPatchCentre * c, c,
                               (r - kPatchCentre) * c + kPatchCentre * s, -s, patch[r], kPatchSize);
      }
    }
    for (; k < kPatchSize; ++k) {
      const int px = PatchX(x, r, k, s, c);
      const int py = PatchY(y, r, k, s, c);
      const bool inside = !Checked || (px >= 0 && px < width && py >= 0 && py < height);
      patch[r][k] = inside ? grey[py][px] : 255;
    }
  }
}

void SamplePatch(int width, int height, const RowImage grey, int x, int y, int dir,
                 RowImage patch) {
  const int turned = (240 - dir) % 240;
  const int s = SineTable[turned];
  const int c = CosineTable[turned];
  // Both coordinates are linear in (r, k) before a division that truncates,
  // so each takes its least and greatest values at corners of the patch:
  // when the four corners lie inside the image, every cell does.
  bool inside = true;
  for (int r : {0, kPatchSize - 1}) {
    for (int k : {0, kPatchSize - 1}) {
      const int px = PatchX(x, r, k, s, c);
      const int py = PatchY(y, r, k, s, c);
      inside = inside && px >= 0 && px < width && py >= 0 && py < height;
    }
  }
  if (inside) {
    SamplePatchCells<false>(width, height, grey, x, y, s, c, patch);
  } else {
    SamplePatchCells<true>(width, height, grey, x, y, s, c, patch);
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

bool VectorForms() {
  if constexpr (kSse2Forms) return ActiveSimdLevel() != SimdLevel::Plain;
  return false;
}

// The 3x3 means of row r's inner cells that the vector form does; the first
// cell it leaves.
int SmoothRowGroups(RowImage patch, RowImage scratch, int width, int r) {
  if constexpr (kSse2Forms) {
    if (VectorForms())
      return SmoothPatchRowSse2(patch[r - 1], patch[r], patch[r + 1], scratch[r], width);
  }
  return 1;
}

// |patch[r] - patch[r + 1]| of every cell into scratch row r, and their sum.
int64_t RowDifferences(const uint8_t* const* patch, RowImage scratch, int n, int r) {
  if constexpr (kSse2Forms) {
    if (VectorForms() && n >= 16)
      return PatchRowDifferencesSse2(patch[r], patch[r + 1], scratch[r], n);
  }
  int64_t total = 0;
  for (int k = 0; k < n; ++k) {
    const int d = std::abs(patch[r][k] - patch[r + 1][k]);
    scratch[r][k] = static_cast<uint8_t>(d);
    total += d;
  }
  return total;
}

// The capped differences of one row, summed over the left and right halves.
void CappedHalfSums(const uint8_t* d, int n, int byteCap, int64_t* left, int64_t* right) {
  if constexpr (kSse2Forms) {
    if (VectorForms() && n >= 16) {
      CappedHalfSumsSse2(d, n, byteCap, left, right);
      return;
    }
  }
  const int half = n / 2;
  int64_t rowLeft = 0, rowRight = 0;
  for (int k = 0; k < half; ++k) rowLeft += d[k] > byteCap ? byteCap : d[k];
  for (int k = half; k < n; ++k) rowRight += d[k] > byteCap ? byteCap : d[k];
  *left = rowLeft;
  *right = rowRight;
}

}  // namespace

void SmoothPatch(RowImage patch, RowImage scratch, int width, int height) {
  if (width < 3 || height < 3) return;
  // Means go to the scratch raster first, so every one reads the unsmoothed
  // patch; border cells then repeat their nearest inner cell. Each mean adds
  // the three column sums of its window, which slide along the row.
  for (int r = 1; r <= height - 2; ++r) {
    const uint8_t* above = patch[r - 1];
    const uint8_t* row = patch[r];
    const uint8_t* below = patch[r + 1];
    int k = SmoothRowGroups(patch, scratch, width, r);
    int left = above[k - 1] + row[k - 1] + below[k - 1];
    int middle = above[k] + row[k] + below[k];
    for (; k <= width - 2; ++k) {
      const int right = above[k + 1] + row[k + 1] + below[k + 1];
      scratch[r][k] = static_cast<uint8_t>((left + middle + right) / 9);
      left = middle;
      middle = right;
    }
  }
  for (int r = 0; r < height; ++r) {
    const uint8_t* inner = scratch[Clamp(r, 1, height - 2)];
    uint8_t* out = patch[r];
    out[0] = inner[1];
    for (int k = 1; k <= width - 2; ++k) out[k] = inner[k];
    out[width - 1] = inner[width - 2];
  }
}

int PatchContrastFails(const uint8_t* const* patch, RowImage scratch, int n) {
  if (n < 2) return 1;
  // Grey change from one patch row to the next: across the minutia direction.
  int64_t total = 0;
  for (int r = 0; r <= n - 2; ++r) total += RowDifferences(patch, scratch, n, r);
  for (int k = 0; k < n; ++k) scratch[n - 1][k] = 0;
  const int64_t cap = 2 * (total / (static_cast<int64_t>(n - 1) * n));
  // Every difference is at most 255, so a cap above that caps nothing.
  const int byteCap = cap < 255 ? static_cast<int>(cap) : 255;
  int64_t top = 0, bottom = 0, left = 0, right = 0;
  const int half = n / 2;
  for (int r = 0; r < n; ++r) {
    int64_t rowLeft = 0, rowRight = 0;
    CappedHalfSums(scratch[r], n, byteCap, &rowLeft, &rowRight);
    (r < half ? top : bottom) += rowLeft + rowRight;
    left += rowLeft;
    right += rowRight;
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
