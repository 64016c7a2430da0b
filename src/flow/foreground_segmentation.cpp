// Foreground segmentation: a pixel is fingerprint where more than half of the
// square window around it shows ridge structure, or near a singular point.
// Returns the mean disorder over the foreground.
#include <algorithm>
#include <limits>
#include <vector>

#include "core/box_window.h"
#include "flow/flow.h"

namespace vamor {
namespace {

// One row: background bits into out, the foreground's disorder into *sum and
// its pixel count into *count.
template <typename S>
void SegmentRow(int width, const S* structured, int64_t half, const uint8_t* near,
                const uint8_t* disorder, uint8_t* out, int64_t* sum, int64_t* count) {
  // Counts never exceed the largest S, so a larger half is that largest S.
  const S limit = static_cast<S>(std::min<int64_t>(half, std::numeric_limits<S>::max()));
  // At most 255 * width and width: 32 bits suffice for one row.
  int32_t rowSum = 0;
  int32_t rowCount = 0;
  for (int x = 0; x < width; ++x) {
    const int32_t foreground = (structured[x] > limit) | near[x];
    rowSum += foreground * disorder[x];
    rowCount += foreground;
    out[x] = static_cast<uint8_t>(out[x] | (foreground ^ 1) << 7);
  }
  *sum += rowSum;
  *count += rowCount;
}

}  // namespace

int SegmentForeground(int width, int height, RowImage mask, const RowImage work,
                      const SingularPointList& singular, int radius, int structureLimit) {
  // Half the full window area, also where the border clips the window. Radii
  // beyond 2^20 already give a half no count can pass.
  const int64_t side = 2 * static_cast<int64_t>(std::min(std::max(radius, 0), 1 << 20)) + 1;
  const int64_t half = side * side / 2;
  int64_t sum = 0;
  int64_t count = 0;
  std::vector<uint8_t> near(static_cast<size_t>(width > 0 ? width : 0));
  SlideBoxWindow(
      width, height, radius, work,
      [limit = structureLimit](int, const uint8_t* row, int x) {
        return static_cast<int32_t>(row[x] < limit);
      },
      [&](int y, const uint8_t* disorder, const auto& window) {
        MarkNearSingularPoints(width, y, singular, near.data());
        SegmentRow(width, window.sum, half, near.data(), disorder, mask[y], &sum, &count);
      });
  return count > 0 ? static_cast<int>(sum / count) : 255;
}

}  // namespace vamor
