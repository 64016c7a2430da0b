// Block orientation field: one orientation and one disorder value per block
// of 16 x 16 pixels, estimated over the 3 x 3 block neighbourhood, and the
// rejection of blocks whose neighbourhood is too unclear.
#include <algorithm>
#include <vector>

#include "flow/flow.h"

namespace vamor {
namespace {

constexpr int kBlock = 16;

void Add(DirectionalSums* a, const DirectionalSums& b) {
  a->h += b.h, a->f += b.f, a->v += b.v, a->r += b.r;
}
void Subtract(DirectionalSums* a, const DirectionalSums& b) {
  a->h -= b.h, a->f -= b.f, a->v -= b.v, a->r -= b.r;
}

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
      Add(&sums[j], DirectionalSums{h, f, v, r});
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
  const size_t n = static_cast<size_t>(cols);
  // Block sums of the last three block rows and their running total.
  std::vector<DirectionalSums> rowSums(3 * n);
  std::vector<DirectionalSums> total(n, DirectionalSums{0, 0, 0, 0});
  const int64_t flat = 512 * static_cast<int64_t>(blockFlatLevel);
  std::vector<int16_t> terms(4 * static_cast<size_t>(width));
  for (int i = 0; i <= rows; ++i) {
    if (i >= 3) {
      const DirectionalSums* old = &rowSums[static_cast<size_t>(i % 3) * n];
      for (int j = 0; j < cols; ++j) Subtract(&total[j], old[j]);
    }
    if (i < rows) {
      DirectionalSums* fresh = &rowSums[static_cast<size_t>(i % 3) * n];
      BlockRowSums(width, height, work, cols, i, &terms, fresh);
      for (int j = 0; j < cols; ++j) Add(&total[j], fresh[j]);
    }
    // total now holds block rows i-2..i: the window of block row i-1.
    const int out = i - 1;
    if (out < 0) continue;
    const int windowRows = std::min(rows - 1, out + 1) - std::max(0, out - 1) + 1;
    DirectionalSums run{0, 0, 0, 0};
    for (int c = 0; c <= cols; ++c) {
      if (c < cols) Add(&run, total[c]);
      const int j = c - 1;
      if (j < 0) continue;
      if (j - 2 >= 0) Subtract(&run, total[j - 2]);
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
