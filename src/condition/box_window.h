// The clipped square window of running sums: for every pixel, the sum of a
// per-pixel value over the pixels (x', y') of the image with |x' - x| <= R and
// |y' - y| <= R, and the number of those pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vamor {

// Slides N windows, each with its own radius and its own per-pixel term, over
// `input` one output row at a time, from the top, sharing one ring of input
// rows.
//
// value(i, row, ringRow, x) -> int32_t gives the term of window i at pixel
// (x, row); ringRow is the ring copy of input row `row` as it was when the
// pass began. emit(y, ringRow, sums, areas) receives output row y: sums[i][x]
// is the sum of window i around pixel (x, y), areas[i][x] its clipped pixel
// count, ringRow the entry copy of input row y.
//
// Input row k is copied into a ring of 2R + 2 rows (R the largest radius)
// before output row k - R is emitted, and emit sees row y only after every row
// it needs has entered, so emit may overwrite input row y in place. A column
// sum per window covers the rows now in that window (entering row added,
// leaving row subtracted from its ring copy) and a running total slides across
// the columns, so the cost per pixel does not depend on the radii.
template <int N, typename Value, typename Emit>
void SlideBoxWindows(int width, int height, const int (&radii)[N], const uint8_t* const* input,
                     Value value, Emit emit) {
  static_assert(N >= 1, "at least one window");
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width);
  int r[N];
  int rmax = 0;
  for (int i = 0; i < N; ++i) {
    // A window reaching past every border holds the whole image either way.
    r[i] = std::min(std::max(radii[i], 0), std::max(width, height));
    rmax = std::max(rmax, r[i]);
  }
  const int ringRows = std::min(2 * rmax + 2, height);
  std::vector<uint8_t> ring(static_cast<size_t>(ringRows) * w);
  std::vector<int32_t> columns(N * w, 0);
  std::vector<int64_t> sums(N * w, 0);
  std::vector<int32_t> colSpan(N * w);
  std::vector<int32_t> areas(N * w);
  const int64_t* sumRows[N];
  const int32_t* areaRows[N];
  for (int i = 0; i < N; ++i) {
    for (int x = 0; x < width; ++x) {
      colSpan[i * w + x] = std::min(width - 1, x + r[i]) - std::max(0, x - r[i]) + 1;
    }
    sumRows[i] = sums.data() + i * w;
    areaRows[i] = areas.data() + i * w;
  }
  auto ringRow = [&](int row) { return ring.data() + static_cast<size_t>(row % ringRows) * w; };

  for (int k = 0; k < height + rmax; ++k) {
    if (k < height) std::memcpy(ringRow(k), input[k], w);
    const int y = k - rmax;
    for (int i = 0; i < N; ++i) {
      int32_t* col = columns.data() + i * w;
      // Window i is centred on row y as well, so its entering row lags the
      // ring by rmax - r[i] rows.
      const int entering = y + r[i];
      if (entering >= 0 && entering < height) {
        const uint8_t* slot = ringRow(entering);
        for (int x = 0; x < width; ++x) col[x] += value(i, entering, slot, x);
      }
      if (y < 0) continue;
      const int leaving = y - r[i] - 1;
      if (leaving >= 0) {
        const uint8_t* slot = ringRow(leaving);
        for (int x = 0; x < width; ++x) col[x] -= value(i, leaving, slot, x);
      }
      int64_t* out = sums.data() + i * w;
      int64_t run = 0;
      for (int j = 0; j < width + r[i]; ++j) {
        if (j < width) run += col[j];
        const int x = j - r[i];
        if (x < 0) continue;
        if (x - r[i] - 1 >= 0) run -= col[x - r[i] - 1];
        out[x] = run;
      }
      const int rowSpan = std::min(height - 1, y + r[i]) - std::max(0, y - r[i]) + 1;
      const int32_t* span = colSpan.data() + i * w;
      int32_t* area = areas.data() + i * w;
      for (int x = 0; x < width; ++x) area[x] = rowSpan * span[x];
    }
    if (y < 0) continue;
    emit(y, static_cast<const uint8_t*>(ringRow(y)), static_cast<const int64_t* const*>(sumRows),
         static_cast<const int32_t* const*>(areaRows));
  }
}

// One window: value(row, ringRow, x) -> int32_t, emit(y, ringRow, sums, areas)
// with sums[x] and areas[x] for pixel (x, y).
template <typename Value, typename Emit>
void SlideBoxWindow(int width, int height, int radius, const uint8_t* const* input, Value value,
                    Emit emit) {
  const int radii[1] = {radius};
  SlideBoxWindows(
      width, height, radii, input,
      [&](int, int row, const uint8_t* ringRow, int x) { return value(row, ringRow, x); },
      [&](int y, const uint8_t* ringRow, const int64_t* const* sums, const int32_t* const* areas) {
        emit(y, ringRow, sums[0], areas[0]);
      });
}

}  // namespace vamor
