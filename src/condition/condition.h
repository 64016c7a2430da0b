// Image conditioning: neighbourhood filters, the oriented line filter,
// density-adaptive binarisation and the re-smoothing along the ridge flow.
#pragma once

#include <cstdint>
#include <vector>

#include "core/exact_divisor.h"
#include "core/row_image.h"
#include "core/simd.h"
#include "flow/flow.h"

namespace vamor {

// --- Neighbourhood filters (windows clipped at the border, means divide by
// the number of pixels summed; every pass reads the input as it was on entry).
void Mean3x3(int width, int height, RowImage image);
void BoxMean(int width, int height, RowImage image, int radius);
void NormalizeContrast(int width, int height, const RowImage source, RowImage target, int radius);
// The contrast stretch of one row: each pixel v of `source` with the local
// mean m and mean deviation d to 0 at or below max(0, m - d), 255 at or above
// min(255, m + d) and proportionally between; v itself where d is 0.
void StretchRow(int width, const uint8_t* source, const uint8_t* mean, const uint8_t* deviation,
                uint8_t* out);
void BinarizeLocalMean(int width, int height, RowImage image, int radius);
void MajorityClean(int width, int height, RowImage image);

// --- Oriented line filter.
struct LineFilterKernels {
  int32_t centreWeight[120];
  int32_t tapCount[120];
  int32_t tapDy[120][18];
  int32_t tapDx[120][18];
  int32_t tapWeight[120][18];
};
const LineFilterKernels& LineFilterTable();
// Filtered value of (x, y) for orientation c (0..119, or 127 for the 3x3 mean).
// `source` is indexed by row; only rows y - 6 .. y + 6 (inside the raster) are read.
uint8_t ApplyLineFilter(const uint8_t* const* source, int width, int height, int x, int y, int c);

// The line filter over whole-image passes that write their results in place:
// rows are visited from the top, and while row y is filtered the entry values
// of rows y - 6 .. y + 6 are kept in a ring (each row stored twice, so that
// those 13 rows are always contiguous and every kernel tap is one fixed
// offset from its centre pixel). Pixels at least 6 pixels inside every edge
// take that fast form; the frame takes ApplyLineFilter's bounded one.
class LineFilterRows {
 public:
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
  // select[x] is not 0 when select is given. Pixels go sixteen at a time on
  // processors with AVX2 (FilterGroup16, FrameGroup16), else eight at a time
  // (FilterGroup, FrameGroup): one kernel evaluation per distinct orientation
  // among the selected pixels of a group.
  void FilterRow(const uint8_t* orientation, uint8_t* out, const uint8_t* select = nullptr) const;

 private:
  static constexpr int kMaxTaps = 15;
  struct Kernel {
    uint32_t centre;
    int32_t offset[kMaxTaps];  // unused taps: offset 0, weight 0
    uint32_t weight[kMaxTaps];
    // The vector form takes the centre with tap 0 and tap 2i - 1 with tap 2i:
    // `pairs` pairs cover the kernel, two 16-bit weights each.
    int pairs;
    uint32_t weightPair[kMaxTaps / 2 + 1];
  };
#ifdef VAMOR_SSE2
  void KernelSums(const uint8_t* p, int c, __m128i* lo, __m128i* hi) const;
  __m128i KernelGroup(int x, int c) const;
  __m128i MeanGroup(int x) const;
  __m128i FilterGroup(int x, const uint8_t* orientation) const;
  __m128i FrameGroup(int x, const uint8_t* orientation) const;
#endif
#ifdef VAMOR_AVX2_DISPATCH
  // FilterGroup over sixteen interior pixels, for processors with AVX2, on
  // the 16-bit ring. Lanes outside `chosen` (bytes 0xFF where chosen) are
  // filtered with the orientation of a chosen lane and are the caller's to
  // discard.
  __m128i FilterGroup16(int x, const uint8_t* orientation, __m128i chosen) const;
  // FrameGroup in the same form, for sixteen pixels of any row.
  __m128i FrameGroup16(int x, const uint8_t* orientation, __m128i chosen) const;
  void KernelSums16(const uint16_t* p, const uint8_t* bytes, int c, __m256i* lo, __m256i* hi) const;
  __m128i MeanGroup16(int x) const;
#endif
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
  std::vector<uint8_t> ring_;
  std::vector<uint8_t> insideRing_;
  // With AVX2, ring_ again in 16-bit values: the sixteen-pixel groups load
  // their taps ready for multiplying instead of widening every load.
  std::vector<uint16_t> wideRing_;
  std::vector<uint16_t> wideInsideRing_;
  std::vector<const uint8_t*> view_;  // ring copy of each row, for the bounded form
  std::vector<Kernel> kernels_;
  ExactDivisor kernelTotal_;
  bool avx2_;
};
void SmoothAlongFlow(int width, int height, RowImage image, const RowImage mask);

// --- Density-adaptive binarisation.
extern const int32_t EdgeDensityFactor[120];
void BinarizeDualMean(int width, int height, const RowImage image, RowImage work, int smallRadius,
                      int largeRadius);
void ComputeEdgeDensity(int width, int height, RowImage work, const RowImage mask, int radius);
// The thresholds and the three window radii of BinarizeByDensity.
struct DensityBinarization {
  int high;  // density above which the small window decides
  int low;   // density below which the large window decides
  int smallRadius;
  int midRadius;
  int largeRadius;
};
void BinarizeByDensity(int width, int height, RowImage image, const RowImage density,
                       const DensityBinarization& settings);

// --- Re-smoothing along freshly estimated flow.
// Orientation and disorder of a window from its absolute-difference sums (see
// EstimateWindowSector).
LocalOrientation EstimateWindowOrientation(const DirectionalSums& sums);
void SmoothAlongLocalFlow(int width, int height, RowImage image, int radius, int passes);
// The window radius and the ratio-to-level rule of GradeFlowCoherence.
struct CoherenceGrading {
  int radius;
  int ratioCap;    // ratios above it count as the cap
  int ratioFloor;  // ratios at or below it give levelBase
  int levelBase;
  int levelSpan;  // levels added between the floor and the cap
};
void GradeFlowCoherence(int width, int height, const RowImage image, RowImage mask, RowImage work,
                        const SingularPointList& singular, const CoherenceGrading& grading);
void RepeatFlowSmoothing(int width, int height, RowImage image, const RowImage mask, RowImage work);
// Smoothing level 0..7 of a foreground pixel whose window has variation ratio
// (flow disorder) g.
int CoherenceLevel(int g, const CoherenceGrading& grading);

}  // namespace vamor
