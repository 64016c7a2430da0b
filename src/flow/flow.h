// Ridge-flow analysis: the directional variation estimator, block orientation
// field, singular points, pixel flow field, segmentation and mask repair.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/feature_set.h"
#include "core/row_image.h"
#include "core/row_ring.h"
#include "core/scratch_vector.h"
#include "core/window_engine.h"
#include "flow/orientation_estimator.h"

namespace vamor {

// --- Directional variation estimator.
// Variation sums along the four sampled directions: horizontal (0), falling
// diagonal (30), vertical (60), rising diagonal (90).
template <typename T>
struct DirectionalSumsOf {
  T h, f, v, r;
};
// The window engine's running-total step (core/window_engine.h) for the four
// sums: *run += in - out in each direction.
template <typename T>
inline void AddDifference(DirectionalSumsOf<T>* run, const DirectionalSumsOf<T>& in,
                          const DirectionalSumsOf<T>& out) {
  run->h += in.h - out.h, run->f += in.f - out.f, run->v += in.v - out.v, run->r += in.r - out.r;
}
// 64-bit so that large radii with squared differences cannot overflow; every
// value that fits 32 bits is the same either way.
using DirectionalSums = DirectionalSumsOf<int64_t>;
// The sums of windows that DirectionalWindowFitsInt32 accepts.
using NarrowDirectionalSums = DirectionalSumsOf<int32_t>;

// The estimate of a window from its absolute-difference sums, the diagonal
// sums scaled by 71 / 100 for their longer step.
template <typename T>
inline OrientationSector<T> EstimateWindowSector(const DirectionalSumsOf<T>& s) {
  return EstimateOrientationSector<T>(s.h, DiagonalScale(s.f), s.v, DiagonalScale(s.r));
}
// EstimateWindowSector over n narrow windows: orientation[x] its
// orientation, and when disorder is given, disorder[x] its disorder, or 255
// where the window's largest variation is at most `flat` (-1: never).
void EstimateWindowRow(int n, const NarrowDirectionalSums* sums, uint8_t* orientation,
                       uint8_t* disorder, int64_t flat);
inline void EstimateWindowRow(int n, const DirectionalSums* sums, uint8_t* orientation,
                              uint8_t* disorder, int64_t flat) {
  for (int x = 0; x < n; ++x) {
    const OrientationSector<int64_t> e = EstimateWindowSector(sums[x]);
    orientation[x] = static_cast<uint8_t>(e.orientation);
    if (disorder != nullptr) {
      disorder[x] = static_cast<uint8_t>(e.vmax <= flat ? 255 : SectorDisorder(e));
    }
  }
}

// The four terms of one interior pixel (1 <= x <= width-2, 1 <= y <= height-2).
DirectionalSums PixelDirectionalSums(const RowImage image, int x, int y, bool squared);

// The absolute-difference terms of the interior pixels x = 1..width-2 of one
// row (above and below are its neighbour rows), each at most 510; entries 0
// and width-1 are set to 0.
struct DirectionalTermRows {
  int16_t* h;
  int16_t* f;
  int16_t* v;
  int16_t* r;
};
void DirectionalRowTerms(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         const DirectionalTermRows& terms);
// The same terms of x = 1..width-2 added to totals (entries 0 and width-1
// are left as they are); the caller keeps the 16-bit totals from overflowing.
void AddDirectionalRowTerms(int width, const uint8_t* above, const uint8_t* row,
                            const uint8_t* below, const DirectionalTermRows& totals);

// True when a window of this radius over an image of this size, with absolute
// differences, keeps every sum below 2^23: then the sums, the diagonal scaling
// and every product the estimator forms fit 32-bit integers.
bool DirectionalWindowFitsInt32(int width, int height, int radius, bool squared);

// Square window of radius R carried over the image in one pass. Rows are
// delivered from the top, one whole row per NextRow call. Each column
// accumulator holds the sums of rows y-R..y+R (interior pixels only) and a
// running total across 2R+1 columns yields each pixel's window, so the cost
// per pixel does not depend on R. After NextRow returns row y the caller may
// overwrite source row y: the window keeps its own ring copies of the rows it
// still needs (rows y-R-2..y+R+1 while row y is the last one delivered).
// T is int64_t for any window, or int32_t for the windows that
// DirectionalWindowFitsInt32 accepts.
template <typename T>
class BasicSlidingDirectionalWindow {
 public:
  using Value = T;
  using Sums = DirectionalSumsOf<T>;
  BasicSlidingDirectionalWindow(int width, int height, const RowImage source, int radius,
                                bool squared);
  BasicSlidingDirectionalWindow(const BasicSlidingDirectionalWindow&) = delete;
  BasicSlidingDirectionalWindow& operator=(const BasicSlidingDirectionalWindow&) = delete;
  // Fills sums[0..width-1] with the window sums of the next output row and
  // stores its index in *y; returns false when every row has been delivered.
  bool NextRow(int* y, DirectionalSumsOf<T>* sums);
  // The ring copy of source row `row`; only rows the ring still holds
  // (see above) may be asked for.
  const uint8_t* RingRow(int row) const { return ring_.Row(row); }

 private:
  void UpdateColumns(int entering, int leaving);

  int width_, height_;
  const RowImage source_;
  int radius_;
  bool squared_;
  int step_ = 0;  // next value of the step counter k, 0..height+R
  RowRing ring_;  // source rows k - 2R - 3 .. k (2R + 4 of them)
  WindowColumns<DirectionalSumsOf<T>> columns_;
  // The radius clipped to the width: the zero columns WindowColumns keeps on
  // either side of the row, which the vector sweep reads.
  int reach_;
  // Narrow windows only: the four term rows (one ring row of 4 * width) of
  // every row between the one leaving and the one entering, and a zero row
  // that stands for "no row". Each row's terms are formed once, when it
  // enters, and read again when it leaves.
  bool narrow_;
  BasicRowRing<int16_t> terms_;
  ScratchVector<int16_t> noTerms_;
};
using SlidingDirectionalWindow = BasicSlidingDirectionalWindow<int64_t>;

// Runs body(window) with the narrow window when DirectionalWindowFitsInt32
// accepts the window, else with the 64-bit one; body is a generic lambda.
template <typename Body>
void WithDirectionalWindow(int width, int height, const RowImage source, int radius, bool squared,
                           Body body) {
  if (DirectionalWindowFitsInt32(width, height, radius, squared)) {
    BasicSlidingDirectionalWindow<int32_t> window(width, height, source, radius, squared);
    body(window);
  } else {
    BasicSlidingDirectionalWindow<int64_t> window(width, height, source, radius, squared);
    body(window);
  }
}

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
struct FlowFieldSettings {
  int orientRadius;    // window of the orientation estimate
  int disorderRadius;  // window of the disorder estimate
  int flatLevel;       // largest variation that still counts as flat
  int squared;         // non-zero: squared differences for the orientation
};
void BuildFlowField(int width, int height, RowImage work, RowImage mask,
                    const FlowFieldSettings& settings);
void EstimateFlowField(int width, int height, RowImage work, RowImage mask, int radius,
                       int flatLevel);
void EstimatePixelOrientation(int width, int height, const RowImage work, RowImage mask, int radius,
                              bool squared);
void EstimatePixelDisorder(int width, int height, RowImage work, int radius, int flatLevel);

// --- Singular points.
void LocateSingularPoints(int width, int height, const RowImage mask,
                          SingularCandidates* candidates, FeatureSet* featureSet);
int SingularStrength(int width, int height, const RowImage mask, int y, int x);
// strength[i] = SingularStrength(y, x + i) for i = 0 .. n - 1.
void SingularStrengthRow(int width, int height, const RowImage mask, int y, int x, int n,
                         int32_t* strength);
int SingularDirection(int width, int height, const RowImage mask, int y0, int x0);
// The pixels of a row closer than 16 pixels to one of the singular points:
// the surroundings that the segmentation keeps and the coherence grading
// leaves unsmoothed. Row(y)[x] is 1 for those pixels (x, y), else 0, until
// the next call. Each call clears only the columns the call before marked,
// as most rows have no point near them.
class NearSingularPoints {
 public:
  NearSingularPoints(int width, const SingularPointList& singular)
      : width_(std::max(width, 0)), singular_(singular), near_(static_cast<size_t>(width_)) {}
  const uint8_t* Row(int y);

 private:
  int width_;
  SingularPointList singular_;
  ScratchVector<uint8_t> near_;
  int markedBegin_ = 0, markedEnd_ = 0;  // the columns the last call may have marked
};

// --- Foreground segmentation; returns the disorderScore.
int SegmentForeground(int width, int height, RowImage mask, const RowImage work,
                      const SingularPointList& singular, int radius, int structureLimit);

// --- Foreground mask repair.
void GrowForeground(int width, int height, RowImage mask, int radius);
void FillForegroundHoles(int width, int height, RowImage x);

}  // namespace vamor
