// The oriented line filter at one pixel, the row-by-row evaluation that the
// whole-image passes share, and the pass along the orientations of the flow
// mask.
#include <cstring>
#include <vector>

#include "condition/condition.h"

namespace vamor {
namespace {

// Every kernel reaches at most this far from its centre in x and in y.
constexpr int kReach = 6;
constexpr int kRingRows = 2 * kReach + 1;
// Centre weight plus both halves of the taps, the same for every orientation.
constexpr uint32_t kKernelTotal = 112211;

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
    return static_cast<uint8_t>(num / static_cast<int32_t>(kKernelTotal));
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

LineFilterRows::LineFilterRows(int width, int height, const RowImage source)
    : width_(width),
      height_(height),
      source_(source),
      ring_(2 * kRingRows * static_cast<size_t>(width > 0 ? width : 0)),
      view_(static_cast<size_t>(height > 0 ? height : 0), nullptr),
      kernels_(120) {
  // Interior taps as offsets from the centre pixel in the doubled ring, where
  // rows y - 6 .. y + 6 lie `width` bytes apart. Unused slots have weight 0.
  const LineFilterKernels& k = LineFilterTable();
  for (int c = 0; c < 120; ++c) {
    Kernel& kernel = kernels_[c];
    kernel.centre = static_cast<uint32_t>(k.centreWeight[c]);
    for (int l = 0; l < kMaxTaps; ++l) {
      const bool used = l < k.tapCount[c];
      kernel.offset[l] = used ? k.tapDy[c][l] * width + k.tapDx[c][l] : 0;
      kernel.weight[l] = used ? static_cast<uint32_t>(k.tapWeight[c][l]) : 0;
    }
  }
}

void LineFilterRows::BeginRow(int y) {
  const size_t w = static_cast<size_t>(width_);
  const int last = y + kReach < height_ ? y + kReach : height_ - 1;
  for (; next_ <= last; ++next_) {
    // Each row goes into slot k % 13 and again 13 slots further on, so the 13
    // rows around any centre row are one contiguous run of the ring.
    uint8_t* slot = ring_.data() + static_cast<size_t>(next_ % kRingRows) * w;
    std::memcpy(slot, source_[next_], w);
    std::memcpy(slot + kRingRows * w, slot, w);
    view_[next_] = slot;
  }
  y_ = y;
  centre_ = ring_.data() + static_cast<size_t>((y - kReach + kRingRows) % kRingRows + kReach) * w;
}

uint8_t LineFilterRows::At(int x, int c) const {
  const bool interior = x >= kReach && y_ >= kReach && x < width_ - kReach && y_ < height_ - kReach;
  if (!interior) return ApplyLineFilter(view_.data(), width_, height_, x, y_, c);
  const uint8_t* p = centre_ + x;
  if (c < 0 || c >= 120) {
    const uint8_t* up = p - width_;
    const uint8_t* down = p + width_;
    const uint32_t sum =
        up[-1] + up[0] + up[1] + p[-1] + p[0] + p[1] + down[-1] + down[0] + down[1];
    return static_cast<uint8_t>(sum / 9);
  }
  const Kernel& k = kernels_[c];
  uint32_t num = k.centre * p[0];
  for (int l = 0; l < kMaxTaps; ++l) {
    num += k.weight[l] * static_cast<uint32_t>(p[k.offset[l]] + p[-k.offset[l]]);
  }
  return static_cast<uint8_t>(num / kKernelTotal);
}

void LineFilterRows::FilterRow(const uint8_t* orientation, uint8_t* out) const {
  for (int x = 0; x < width_; ++x) out[x] = At(x, orientation[x]);
}

void SmoothAlongFlow(int width, int height, RowImage image, const RowImage mask) {
  if (width <= 0 || height <= 0) return;
  // The filter keeps its own copies of the input rows, so results can go
  // straight into the image.
  LineFilterRows input(width, height, image);
  std::vector<uint8_t> orientation(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    input.BeginRow(y);
    const uint8_t* m = mask[y];
    for (int x = 0; x < width; ++x) orientation[x] = m[x] & 127;
    input.FilterRow(orientation.data(), image[y]);
  }
}

}  // namespace vamor
