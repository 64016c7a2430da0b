// Block orientation field: one orientation and one disorder value per block
// of 16 x 16 pixels, estimated over the 3 x 3 block neighbourhood, and the
// rejection of blocks whose neighbourhood is too unclear.
#include <algorithm>
#include <vector>

#include "flow/flow.h"

namespace vamor {
namespace {

constexpr int kBlock = 16;

// Sums the terms of the interior pixels of every block of block row i; terms
// holds one row of terms of each direction (4 * width entries).
void BlockRowSums(int width, int height, const RowImage work, int cols, int i,
                  std::vector<int16_t>* terms, DirectionalSums* sums) {
  std::fill(sums, sums + cols, DirectionalSums{0, 0, 0, 0});
  const size_t w = static_cast<size_t>(width);
  int16_t* t = terms->data();
  const DirectionalTermRows rows{t, t + w, t + 2 * w, t + 3 * w};
  const int yEnd = std::min(kBlock * i + kBlock - 1, height - 2);
  for (int y = std::max(kBlock * i, 1); y <= yEnd; ++y) {
    // Columns 0 and width - 1 get zero terms; columns right of the last block
    // belong to no block.
    DirectionalRowTerms(width, work[y - 1], work[y], work[y + 1], rows);
    for (int j = 0; j < cols; ++j) {
      int32_t h = 0, f = 0, v = 0, r = 0;
      for (int x = kBlock * j; x < kBlock * j + kBlock; ++x) {
        h += rows.h[x], f += rows.f[x], v += rows.v[x], r += rows.r[x];
      }
      AddDifference(&sums[j], DirectionalSums{h, f, v, r}, DirectionalSums{});
    }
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
  // and the running total across each row of blocks.
  BasicRowRing<DirectionalSums> rowSums(cols, rows, 3);
  WindowColumns<DirectionalSums> window(cols, 1);
  DirectionalSums* total = window.columns();
  std::vector<DirectionalSums> sums(static_cast<size_t>(cols));
  const int64_t flat = 512 * static_cast<int64_t>(blockFlatLevel);
  std::vector<int16_t> terms(4 * static_cast<size_t>(width));
  for (int i = 0; i <= rows; ++i) {
    if (i >= 3) {
      const DirectionalSums* old = rowSums.Row(i - 3);
      for (int j = 0; j < cols; ++j) AddDifference(&total[j], DirectionalSums{}, old[j]);
    }
    if (i < rows) {
      DirectionalSums* fresh = rowSums.Slot(i);
      BlockRowSums(width, height, work, cols, i, &terms, fresh);
      for (int j = 0; j < cols; ++j) AddDifference(&total[j], fresh[j], DirectionalSums{});
    }
    // total now holds block rows i-2..i: the window of block row i-1.
    const int out = i - 1;
    if (out < 0) continue;
    const int windowRows = std::min(rows - 1, out + 1) - std::max(0, out - 1) + 1;
    window.Sweep(sums.data());
    for (int j = 0; j < cols; ++j) {
      const DirectionalSums& run = sums[j];
      const int64_t count = windowRows * (std::min(cols - 1, j + 1) - std::max(0, j - 1) + 1);
      const LocalOrientation e = EstimateLocalOrientation(
          run.h / count, (71 * run.f) / (100 * count), run.v / count, (71 * run.r) / (100 * count));
      blockOrientation[out][j] = static_cast<uint8_t>(e.orientation);
      blockDisorder[out][j] = static_cast<uint8_t>(e.vmax <= flat ? 255 : e.disorder);
    }
  }
}

void RejectUnreliableBlocks(int cols, int rows, RowImage blockOrientation,
                            const RowImage blockDisorder, int blockDisorderLimit) {
  for (int i = 0; i < rows; ++i) {
    for (int j = 0; j < cols; ++j) {
      int reliable = 0;
      for (int ii = std::max(0, i - 1); ii <= std::min(rows - 1, i + 1); ++ii) {
        for (int jj = std::max(0, j - 1); jj <= std::min(cols - 1, j + 1); ++jj) {
          reliable += blockDisorder[ii][jj] < blockDisorderLimit;
        }
      }
      if (reliable <= 4) blockOrientation[i][j] = 255;
    }
  }
}

}  // namespace vamor
