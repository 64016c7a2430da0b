// Block orientation field: one orientation and one disorder value per block
// of 16 x 16 pixels, estimated over the 3 x 3 block neighbourhood, and the
// rejection of blocks whose neighbourhood is too unclear.
#include <algorithm>
#include <array>

#include "core/scratch_vector.h"
#include "flow/flow.h"

namespace vamor {
namespace {

constexpr int kBlock = 16;

// Sums the terms of the interior pixels of every block of block row i;
// totals holds the column totals of the block row's terms (4 * width
// entries, one row per direction), formed a whole row at a time, and each
// block then sums its 16 column totals once.
void BlockRowSums(int width, int height, const RowImage work, int cols, int i,
                  ScratchVector<int16_t>* totals, NarrowDirectionalSums* sums) {
  const size_t w = static_cast<size_t>(width);
  int16_t* total = totals->data();
  // At most 16 rows of terms up to 510 each: 8160 fits 16 bits. Columns 0
  // and width - 1 get no terms; columns right of the last block belong to
  // no block.
  std::fill(total, total + 4 * w, int16_t{0});
  const DirectionalTermRows rows{total, total + w, total + 2 * w, total + 3 * w};
  const int yEnd = std::min(kBlock * i + kBlock - 1, height - 2);
  for (int y = std::max(kBlock * i, 1); y <= yEnd; ++y) {
    AddDirectionalRowTerms(width, work[y - 1], work[y], work[y + 1], rows);
  }
  for (int j = 0; j < cols; ++j) {
    int32_t h = 0, f = 0, v = 0, r = 0;
    for (size_t x = kBlock * static_cast<size_t>(j); x < kBlock * static_cast<size_t>(j + 1); ++x) {
      h += total[x], f += total[x + w], v += total[x + 2 * w], r += total[x + 3 * w];
    }
    sums[j] = NarrowDirectionalSums{h, f, v, r};
  }
}

}  // namespace

void BlockGridSize(int width, int height, int* cols, int* rows) {
  *cols = width > 0 ? width / kBlock : 0;
  *rows = height > 0 ? height / kBlock : 0;
}

void EstimateBlockOrientation(int width, int height, const RowImage work, int cols, int rows,
                              RowImage blockOrientation, RowImage blockDisorder,
                              int blockFlatLevel) {
  if (cols <= 0 || rows <= 0) return;
  // The window of a block is its 3 x 3 block neighbourhood, clipped: the
  // block sums of the last three block rows in a ring, their column totals,
  // and the running total across each row of blocks. A window holds at most
  // 9 blocks of 256 pixels with terms up to 510, so 71 times its sums stays
  // below 2^27: 32-bit sums and arithmetic throughout.
  BasicRowRing<NarrowDirectionalSums> rowSums(cols, rows, 3);
  WindowColumns<NarrowDirectionalSums> window(cols, 1);
  NarrowDirectionalSums* total = window.columns();
  ScratchVector<NarrowDirectionalSums> sums(static_cast<size_t>(cols));
  const int64_t flat = 512 * static_cast<int64_t>(blockFlatLevel);
  ScratchVector<int16_t> totals(4 * static_cast<size_t>(width));
  for (int i = 0; i <= rows; ++i) {
    if (i >= 3) {
      const NarrowDirectionalSums* old = rowSums.Row(i - 3);
      for (int j = 0; j < cols; ++j) AddDifference(&total[j], NarrowDirectionalSums{}, old[j]);
    }
    if (i < rows) {
      NarrowDirectionalSums* fresh = rowSums.Slot(i);
      BlockRowSums(width, height, work, cols, i, &totals, fresh);
      for (int j = 0; j < cols; ++j) AddDifference(&total[j], fresh[j], NarrowDirectionalSums{});
    }
    // total now holds block rows i-2..i: the window of block row i-1.
    const int out = i - 1;
    if (out < 0) continue;
    const int windowRows = std::min(rows - 1, out + 1) - std::max(0, out - 1) + 1;
    window.Sweep(sums.data());
    for (int j = 0; j < cols; ++j) {
      const NarrowDirectionalSums& run = sums[j];
      const int32_t count = windowRows * (std::min(cols - 1, j + 1) - std::max(0, j - 1) + 1);
      // The means of the four sums (which are not negative), the diagonal
      // ones scaled by 71/100. A whole window divides by constants, which
      // become multiplications; a clipped one by its block count.
      auto means = [&run](uint32_t blocks) {
        return std::array<int32_t, 4>{
            static_cast<int32_t>(static_cast<uint32_t>(run.h) / blocks),
            static_cast<int32_t>(71 * static_cast<uint32_t>(run.f) / (100 * blocks)),
            static_cast<int32_t>(static_cast<uint32_t>(run.v) / blocks),
            static_cast<int32_t>(71 * static_cast<uint32_t>(run.r) / (100 * blocks))};
      };
      const std::array<int32_t, 4> m = count == 9 ? means(9) : means(static_cast<uint32_t>(count));
      const LocalOrientation e = EstimateLocalOrientationOf<int32_t>(m[0], m[1], m[2], m[3]);
      blockOrientation[out][j] = static_cast<uint8_t>(e.orientation);
      blockDisorder[out][j] = static_cast<uint8_t>(e.vmax <= flat ? 255 : e.disorder);
    }
  }
}

void RejectUnreliableBlocks(int cols, int rows, RowImage blockOrientation,
                            const RowImage blockDisorder, int blockDisorderLimit) {
  if (cols <= 0 || rows <= 0) return;
  // The reliable blocks of each clipped 3 x 3 window: per block column the
  // count over the window's block rows, then three of those counts.
  const size_t n = static_cast<size_t>(cols);
  std::vector<uint8_t> columnCount(n);
  for (int i = 0; i < rows; ++i) {
    std::fill(columnCount.begin(), columnCount.end(), uint8_t{0});
    for (int ii = std::max(0, i - 1); ii <= std::min(rows - 1, i + 1); ++ii) {
      const uint8_t* d = blockDisorder[ii];
      for (size_t j = 0; j < n; ++j) columnCount[j] += d[j] < blockDisorderLimit;
    }
    for (int j = 0; j < cols; ++j) {
      int reliable = columnCount[j];
      if (j > 0) reliable += columnCount[j - 1];
      if (j + 1 < cols) reliable += columnCount[j + 1];
      if (reliable <= 4) blockOrientation[i][j] = 255;
    }
  }
}

}  // namespace vamor
