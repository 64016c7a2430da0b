// The clipped square window of running sums: for every pixel, the sum of a
// per-pixel value over the pixels (x', y') of the image with |x' - x| <= R and
// |y' - y| <= R, and the number of those pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vamor {

// Slides the window over `input` one output row at a time, from the top.
//
// value(row, ringRow, x) -> int32_t gives the term of pixel (x, row); ringRow
// is the ring copy of input row `row` as it was when the pass began.
// emit(y, ringRow, sums, areas) receives output row y: sums[x] is the window
// sum of pixel (x, y), areas[x] its clipped pixel count, ringRow the entry
// copy of input row y.
//
// Input row k is copied into a ring of 2R + 2 rows before output row k - R is
// emitted, and emit sees row y only after every row it needs has entered, so
// emit may overwrite input row y in place. A column sum covers the rows now in
// the window (entering row added, leaving row subtracted from its ring copy)
// and a running total slides across the columns, so the cost per pixel does
// not depend on R.
template <typename Value, typename Emit>
void SlideBoxWindow(int width, int height, int radius, const uint8_t* const* input, Value value,
                    Emit emit) {
  if (width <= 0 || height <= 0) return;
  // A window reaching past every border holds the whole image either way.
  const int r = std::min(std::max(radius, 0), std::max(width, height));
  const int ringRows = std::min(2 * r + 2, height);
  const size_t w = static_cast<size_t>(width);
  std::vector<uint8_t> ring(static_cast<size_t>(ringRows) * w);
  std::vector<int32_t> columns(w, 0);
  std::vector<int64_t> sums(w, 0);
  std::vector<int32_t> colSpan(w);
  std::vector<int32_t> areas(w);
  for (int x = 0; x < width; ++x) {
    colSpan[x] = std::min(width - 1, x + r) - std::max(0, x - r) + 1;
  }
  auto ringRow = [&](int row) { return ring.data() + static_cast<size_t>(row % ringRows) * w; };

  for (int k = 0; k < height + r; ++k) {
    if (k < height) {
      uint8_t* slot = ringRow(k);
      std::memcpy(slot, input[k], w);
      for (int x = 0; x < width; ++x) columns[x] += value(k, static_cast<const uint8_t*>(slot), x);
    }
    const int y = k - r;
    if (y < 0) continue;
    const int leaving = y - r - 1;
    if (leaving >= 0) {
      const uint8_t* slot = ringRow(leaving);
      for (int x = 0; x < width; ++x) columns[x] -= value(leaving, slot, x);
    }
    int64_t run = 0;
    for (int i = 0; i < width + r; ++i) {
      if (i < width) run += columns[i];
      const int x = i - r;
      if (x < 0) continue;
      if (x - r - 1 >= 0) run -= columns[x - r - 1];
      sums[x] = run;
    }
    const int rowSpan = std::min(height - 1, y + r) - std::max(0, y - r) + 1;
    for (int x = 0; x < width; ++x) areas[x] = rowSpan * colSpan[x];
    emit(y, static_cast<const uint8_t*>(ringRow(y)), static_cast<const int64_t*>(sums.data()),
         static_cast<const int32_t*>(areas.data()));
  }
}

}  // namespace vamor
