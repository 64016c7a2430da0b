// The oriented line filter at one pixel and the whole-image pass along the
// orientations of the flow mask.
#include <vector>

#include "condition/condition.h"
#include "condition/row_ring.h"

namespace vamor {
namespace {

// Every kernel reaches at most this far from its centre in x and in y.
constexpr int kReach = 6;
// Centre weight plus both halves of the taps, the same for every orientation.
constexpr int32_t kKernelTotal = 112211;

uint8_t Mean3x3At(const uint8_t* const* src, int width, int height, int x, int y) {
  int sum = 0;
  int n = 0;
  for (int yy = y - 1; yy <= y + 1; ++yy) {
    if (yy < 0 || yy >= height) continue;
    for (int xx = x - 1; xx <= x + 1; ++xx) {
      if (xx < 0 || xx >= width) continue;
      sum += src[yy][xx];
      ++n;
    }
  }
  return static_cast<uint8_t>(sum / n);
}

}  // namespace

uint8_t ApplyLineFilter(const uint8_t* const* source, int width, int height, int x, int y, int c) {
  const bool interior = x >= kReach && y >= kReach && x < width - kReach && y < height - kReach;
  // Orientations outside 0..119 (127 and anything a damaged mask could hold)
  // mean "no orientation known": the 3x3 mean.
  if (c < 0 || c >= 120) {
    if (!interior) return Mean3x3At(source, width, height, x, y);
    int sum = 0;
    for (int yy = y - 1; yy <= y + 1; ++yy) {
      const uint8_t* row = source[yy];
      sum += row[x - 1] + row[x] + row[x + 1];
    }
    return static_cast<uint8_t>(sum / 9);
  }

  const LineFilterKernels& k = LineFilterTable();
  const int count = k.tapCount[c];
  const int32_t* dys = k.tapDy[c];
  const int32_t* dxs = k.tapDx[c];
  const int32_t* ws = k.tapWeight[c];
  // At most 255 * 112211 in total: fits 32 bits.
  int32_t num = k.centreWeight[c] * source[y][x];
  if (interior) {
    for (int l = 0; l < count; ++l) {
      num += ws[l] * (source[y + dys[l]][x + dxs[l]] + source[y - dys[l]][x - dxs[l]]);
    }
    return static_cast<uint8_t>(num / kKernelTotal);
  }
  int32_t den = k.centreWeight[c];
  for (int l = 0; l < count; ++l) {
    for (int side = 0; side < 2; ++side) {
      const int xx = side == 0 ? x + dxs[l] : x - dxs[l];
      const int yy = side == 0 ? y + dys[l] : y - dys[l];
      if (xx < 0 || xx >= width || yy < 0 || yy >= height) continue;
      num += ws[l] * source[yy][xx];
      den += ws[l];
    }
  }
  return static_cast<uint8_t>(num / den);
}

void SmoothAlongFlow(int width, int height, RowImage image, const RowImage mask) {
  if (width <= 0 || height <= 0) return;
  // Rows y - 6 .. y + 6 of the input, so results can go straight into the image.
  RowRing input(width, height, 2 * kReach + 1);
  for (int y = 0; y < height; ++y) {
    input.FillThrough(image, y + kReach);
    uint8_t* out = image[y];
    const uint8_t* m = mask[y];
    for (int x = 0; x < width; ++x) {
      out[x] = ApplyLineFilter(input.rows(), width, height, x, y, m[x] & 127);
    }
  }
}

}  // namespace vamor
