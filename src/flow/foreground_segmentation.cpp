// Foreground segmentation: a pixel is fingerprint where more than half of the
// square window around it shows ridge structure, or near a singular point.
// Returns the mean disorder over the foreground.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/scratch_vector.h"
#include "core/simd.h"
#include "core/window_engine.h"
#include "flow/flow.h"
#include "flow/flow_kernels.h"

namespace vamor {
namespace {

// columns[x] += structured(in[x]) - structured(out[x]) for the whole row,
// where a pixel is structured when its disorder is below limit; a null row
// stands for a row outside the window (nothing to add or to subtract).
template <typename S>
void UpdateCounts(int width, const uint8_t* in, const uint8_t* out, int limit, S* columns) {
  int x = 0;
  if constexpr (std::is_same<S, int32_t>::value) {
    const SimdLevel simd = ActiveSimdLevel();
    if (limit >= 0 && limit <= 255) {
      if constexpr (kAvx2Forms) {
        if (simd >= SimdLevel::Avx2) x = CountUpdateAvx2(width, in, out, limit, columns, x);
      }
      if constexpr (kSse2Forms) {
        if (simd != SimdLevel::Plain) x = CountUpdateSse2(width, in, out, limit, columns, x);
      }
    }
  }
  for (; x < width; ++x) {
    const int entering = in != nullptr && in[x] < limit;
    const int leaving = out != nullptr && out[x] < limit;
    columns[x] += static_cast<S>(entering - leaving);
  }
}

// One row: background bits into out, the foreground's disorder into *sum and
// its pixel count into *count. A pixel is foreground where its count exceeds
// limit or near[x] is 1.
template <typename S>
void SegmentRow(int width, const S* counts, S limit, const uint8_t* near, const uint8_t* disorder,
                uint8_t* out, int64_t* sum, int64_t* count) {
  // At most 255 * width and width: 32 bits suffice for one row.
  int32_t rowSum = 0;
  int32_t rowCount = 0;
  int x = 0;
  if constexpr (std::is_same<S, int32_t>::value) {
    const SimdLevel simd = ActiveSimdLevel();
    if constexpr (kAvx2Forms) {
      if (simd >= SimdLevel::Avx2) {
        x = SegmentRowAvx2(width, counts, limit, near, disorder, out, &rowSum, &rowCount, x);
      }
    }
    if constexpr (kSse2Forms) {
      if (simd != SimdLevel::Plain) {
        x = SegmentRowSse2(width, counts, limit, near, disorder, out, &rowSum, &rowCount, x);
      }
    }
  }
  for (; x < width; ++x) {
    const int32_t foreground = (counts[x] > limit) | near[x];
    rowSum += foreground * disorder[x];
    rowCount += foreground;
    out[x] = static_cast<uint8_t>(out[x] | (foreground ^ 1) << 7);
  }
  *sum += rowSum;
  *count += rowCount;
}

// The structured counts of the clipped window in S, by column counts over
// the rows in the window and running totals across them. The disorder map
// is only read and only the mask is written, so the rows are read in place.
template <typename S>
int Segment(int width, int height, RowImage mask, const RowImage work,
            const SingularPointList& singular, int r, int64_t half, int structureLimit) {
  // Counts never exceed the largest S, so a larger half is that largest S.
  const S limit = static_cast<S>(std::min<int64_t>(half, std::numeric_limits<S>::max()));
  WindowColumns<S> window(width, r);
  S* columns = window.columns();
  ScratchVector<S> counts(static_cast<size_t>(width));
  NearSingularPoints near(width, singular);
  int64_t sum = 0;
  int64_t count = 0;
  // Rows 0 .. r - 1 are in the window of row 0 before its own row enters.
  for (int k = 0; k < r && k < height; ++k) {
    UpdateCounts(width, work[k], nullptr, structureLimit, columns);
  }
  for (int y = 0; y < height; ++y) {
    const int entering = y + r;
    const int leaving = y - r - 1;
    UpdateCounts(width, entering < height ? work[entering] : nullptr,
                 leaving >= 0 ? work[leaving] : nullptr, structureLimit, columns);
    window.Sweep(counts.data());
    SegmentRow(width, counts.data(), limit, near.Row(y), work[y], mask[y], &sum, &count);
  }
  return count > 0 ? static_cast<int>(sum / count) : 255;
}

}  // namespace

int SegmentForeground(int width, int height, RowImage mask, const RowImage work,
                      const SingularPointList& singular, int radius, int structureLimit) {
  if (width <= 0 || height <= 0) return 255;
  // Half the full window area, also where the border clips the window. Radii
  // beyond 2^20 already give a half no count can pass.
  const int64_t side = 2 * static_cast<int64_t>(std::min(std::max(radius, 0), 1 << 20)) + 1;
  const int64_t half = side * side / 2;
  // A window reaching past every border holds the whole image either way.
  const int r = std::min(std::max(radius, 0), std::max(width, height));
  const int64_t area =
      static_cast<int64_t>(std::min(2 * r + 1, height)) * std::min(2 * r + 1, width);
  if (area <= std::numeric_limits<int32_t>::max()) {
    return Segment<int32_t>(width, height, mask, work, singular, r, half, structureLimit);
  }
  return Segment<int64_t>(width, height, mask, work, singular, r, half, structureLimit);
}

}  // namespace vamor
