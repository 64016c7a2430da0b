// Ridge-flow analysis: the directional variation estimator, block orientation
// field, singular points, pixel flow field, segmentation and mask repair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/feature_set.h"
#include "core/row_image.h"

namespace vamor {

// --- Directional variation estimator.
// Variation sums along the four sampled directions: horizontal (0), falling
// diagonal (30), vertical (60), rising diagonal (90). 64-bit so that large
// radii with squared differences cannot overflow; every value that fits 32
// bits is the same either way.
struct DirectionalSums {
  int64_t h, f, v, r;
};

// The four terms of one interior pixel (1 <= x <= width-2, 1 <= y <= height-2).
DirectionalSums PixelDirectionalSums(const RowImage image, int x, int y, bool squared);

struct LocalOrientation {
  int orientation;  // 0..119, or 127 when none can be told
  int disorder;     // 0..255
  int64_t vmax;     // largest of the four inputs
};
LocalOrientation EstimateLocalOrientation(int64_t vh, int64_t vf, int64_t vv, int64_t vr);

// Square window of radius R carried over the image in one pass. Rows are
// delivered from the top, one whole row per NextRow call. Each column
// accumulator holds the sums of rows y-R..y+R (interior pixels only) and a
// running total across 2R+1 columns yields each pixel's window, so the cost
// per pixel does not depend on R. After NextRow returns row y the caller may
// overwrite source row y: the window keeps its own ring copies of the rows it
// still needs (rows y-R-2..y+R+1 while row y is the last one delivered).
class SlidingDirectionalWindow {
 public:
  SlidingDirectionalWindow(int width, int height, const RowImage source, int radius, bool squared);
  SlidingDirectionalWindow(const SlidingDirectionalWindow&) = delete;
  SlidingDirectionalWindow& operator=(const SlidingDirectionalWindow&) = delete;
  // Fills sums[0..width-1] with the window sums of the next output row and
  // stores its index in *y; returns false when every row has been delivered.
  bool NextRow(int* y, DirectionalSums* sums);
  // The ring copy of source row `row`; only rows the ring still holds
  // (see above) may be asked for.
  const uint8_t* RingRow(int row) const {
    return ring_.data() +
           static_cast<std::size_t>(row % ringRows_) * static_cast<std::size_t>(width_);
  }

 private:
  void AddRowTerms(int row, int sign);

  int width_, height_;
  const RowImage source_;
  int radius_;
  bool squared_;
  int ringRows_;  // 2R+4 (or the height when smaller); row k lives in slot k % ringRows_
  int step_ = 0;  // next value of the step counter k, 0..height+R
  std::vector<uint8_t> ring_;
  std::vector<DirectionalSums> columns_;
};

// --- Block orientation field.
void BlockGridSize(int width, int height, int* cols, int* rows);
void EstimateBlockOrientation(int width, int height, const RowImage work, int cols, int rows,
                              RowImage blockOrientation, RowImage blockDisorder,
                              int blockFlatLevel);
void RejectUnreliableBlocks(int cols, int rows, RowImage blockOrientation,
                            const RowImage blockDisorder, int blockDisorderLimit);

// --- Singular point candidates.
struct SingularCandidates {
  int count;
  int column[kMaxSingular];
  int row[kMaxSingular];
  int index[kMaxSingular];
};
int PoincareIndex(const int* ring, int n);
void FindSingularCandidates(int cols, int rows, const RowImage blockOrientation,
                            SingularCandidates* candidates);

// --- Pixel flow field: orientations into the mask's low bits, the disorder
// map over `work`.
void BuildFlowField(int width, int height, RowImage work, RowImage mask, int orientRadius,
                    int disorderRadius, int flatLevel, int squared);
void EstimateFlowField(int width, int height, RowImage work, RowImage mask, int radius,
                       int flatLevel);
void EstimatePixelOrientation(int width, int height, const RowImage work, RowImage mask, int radius,
                              bool squared);
void EstimatePixelDisorder(int width, int height, RowImage work, int radius, int flatLevel);

// --- Singular points.
void LocateSingularPoints(int width, int height, const RowImage mask,
                          SingularCandidates* candidates, FeatureSet* featureSet);
int SingularStrength(int width, int height, const RowImage mask, int y, int x);
int SingularDirection(int width, int height, const RowImage mask, int y0, int x0);

// --- Foreground segmentation; returns the disorderScore.
int SegmentForeground(int width, int height, RowImage mask, const RowImage work, int singularCount,
                      const int* singularX, const int* singularY, int radius, int structureLimit);

// --- Foreground mask repair.
void GrowForeground(int width, int height, RowImage mask, int radius);
void FillForegroundHoles(int width, int height, RowImage x);

}  // namespace vamor
