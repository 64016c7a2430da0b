// The oriented line filter over whole-image passes that write their results
// in place, row by row, from a ring of the rows as they were on entry.
#pragma once

#include <cstdint>

#include "core/exact_divisor.h"
#include "core/row_image.h"
#include "core/scratch_vector.h"
#include "core/simd.h"

namespace vamor {

// One orientation's kernel as taps at fixed offsets from the centre pixel in
// the ring of LineFilterRows.
struct LineKernel {
  static constexpr int kMaxTaps = 15;
  uint32_t centre;
  int32_t offset[kMaxTaps];  // unused taps: offset 0, weight 0
  uint32_t weight[kMaxTaps];
  // The vector forms take the centre with tap 0 and tap 2i - 1 with tap 2i:
  // `pairs` pairs cover the kernel, two 16-bit weights each.
  int pairs;
  uint32_t weightPair[kMaxTaps / 2 + 1];
};

// Rows are visited from the top, and while row y is filtered the entry values
// of rows y - 6 .. y + 6 are kept in a ring (each row stored twice, so that
// those 13 rows are always contiguous and every kernel tap is one fixed
// offset from its centre pixel). Pixels at least 6 pixels inside every edge
// take that fast form; the frame takes ApplyLineFilter's bounded one.
class LineFilterRows {
 public:
  // Every kernel reaches at most this far from its centre in x and in y.
  static constexpr int kReach = 6;

  // With AVX2, a group whose orientations lie within 8 or 16 consecutive
  // values sums each tap offset those kernels use once, with every pixel's
  // own weight. The offsets u are those of the stored half of a kernel,
  // (dy, dx) with dy < 0, or dy = 0 and dx < 0, within the reach; row
  // kHalfOffsets of the weights holds the centre, and kUnusedOffset (ring
  // offset 0, weight 0) fills the lists to their fixed length.
  static constexpr int kHalfOffsets = kReach * (2 * kReach + 1) + kReach;
  static constexpr int kUnusedOffset = kHalfOffsets + 1;
  // Orientations 0..135 for each offset, 120 and above as c - 120: sixteen
  // consecutive orientations counted round from 119 to 0 are one run.
  static constexpr int kWeightColumns = 136;
  // Offsets after the centre that a run of 8 (16) orientations takes, in
  // pairs with the centre: the largest union of their offsets is 18 (22).
  static constexpr int kNarrowPairs = 10, kWidePairs = 12;
  static constexpr int kListLength = 2 * kWidePairs;

  LineFilterRows(int width, int height, const RowImage source);
  LineFilterRows(const LineFilterRows&) = delete;
  LineFilterRows& operator=(const LineFilterRows&) = delete;
  // Makes row y current, copying source rows through y + 6 that are not yet
  // in the ring. Rows are begun in increasing order; source rows y and below
  // may be overwritten once row y has begun.
  void BeginRow(int y);
  // Filtered value of pixel (x, y) of the current row for orientation c.
  uint8_t At(int x, int c) const;
  // out[x] = At(x, orientation[x]) for the whole current row, or only where
  // select[x] is not 0 when select is given. The vector forms take pixels in
  // groups, one kernel evaluation per distinct orientation among the
  // selected pixels of a group.
  void FilterRow(const uint8_t* orientation, uint8_t* out, const uint8_t* select = nullptr) const;

 private:
  // The vector forms of FilterRow (line_filter_sse2.cpp: eight pixels at a
  // time; line_filter_avx2.cpp: sixteen, on the 16-bit rings, up to column
  // `end`; line_filter_avx512.cpp: thirty-two, inside the frame of the
  // interior rows, beginning with a group of sixteen at column 0) from
  // column x; each returns the first column not done.
  int FilterGroupsSse2(int x, const uint8_t* orientation, uint8_t* out,
                       const uint8_t* select) const;
  int FilterGroupsAvx2(int x, int end, const uint8_t* orientation, uint8_t* out,
                       const uint8_t* select) const;
  int FilterGroupsAvx512(int x, const uint8_t* orientation, uint8_t* out,
                         const uint8_t* select) const;

  int width_, height_;
  const RowImage source_;
  int stride_;    // ring row length: the row with zero columns on both sides
  int next_ = 0;  // next source row to copy
  int y_ = 0;
  const uint8_t* centre_ = nullptr;             // current row in the contiguous run
  const uint8_t* inside_ = nullptr;             // the same place in insideRing_
  const uint16_t* wideCentre_ = nullptr;        // the same place in wideRing_
  const uint16_t* wideInsideCentre_ = nullptr;  // and in wideInsideRing_
  // Rows outside the image and the side columns are 0. insideRing_ has the
  // same layout and holds 1 for every image pixel, 0 elsewhere, so the same
  // sums over it count the taps that fall inside the image.
  ScratchVector<uint8_t> ring_;
  ScratchVector<uint8_t> insideRing_;
  // With AVX2, ring_ again in 16-bit values: the sixteen-pixel groups load
  // their taps ready for multiplying instead of widening every load.
  ScratchVector<uint16_t> wideRing_;
  ScratchVector<uint16_t> wideInsideRing_;
  ScratchVector<const uint8_t*> view_;  // ring copy of each row, for the bounded form
  ScratchVector<LineKernel> kernels_;
  // The close-orientation tables (null without AVX2): the ring offset of
  // each u; for each [low][wide] the offsets of the orientations low ..
  // low + 7 (wide: low + 15), then kUnusedOffset; and the weights of each
  // pair of that list for each orientation of the run.
  int32_t halfOffset_[kUnusedOffset + 1] = {};
  const uint8_t* runOffsets_ = nullptr;
  const uint32_t* narrowPairs_ = nullptr;
  const uint32_t* widePairs_ = nullptr;
  ExactDivisor kernelTotal_;
  SimdLevel simd_;  // the forms chosen when the pass began
};

}  // namespace vamor
