// The oriented line filter at one pixel, the row-by-row evaluation that the
// whole-image passes share, and the pass along the orientations of the flow
// mask.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "condition/condition.h"
#include "core/scratch_vector.h"

namespace vamor {
namespace {

constexpr int kReach = LineFilterRows::kReach;
constexpr int kRingRows = 2 * kReach + 1;
// Zero columns before and after each ring row: a group of eight pixels
// starting at any x < width reads at most x + 7 + kReach < width + kPadRight.
constexpr int kPadLeft = 8;
constexpr int kPadRight = 16;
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

namespace {

// The weights by offset and orientation and the offset lists of the runs of
// close orientations (see LineFilterRows::kHalfOffsets), the same for every
// pass: built once.
struct RunTable {
  static constexpr int kRows = LineFilterRows::kUnusedOffset + 1;
  uint16_t weight[kRows * LineFilterRows::kWeightColumns] = {};
  uint8_t offsets[120 * 2 * LineFilterRows::kListLength] = {};
  // For each run and each pair of its list (the centre with the first
  // offset, then two by two), both weights of every orientation of the run
  // as w1 | w2 << 16: 8 orientations from low, 16 for the wide runs.
  uint32_t narrowPairs[120 * LineFilterRows::kNarrowPairs * 8] = {};
  uint32_t widePairs[120 * LineFilterRows::kWidePairs * 16] = {};
  bool fits = true;  // every run's offsets fit its list
  RunTable();
};

constexpr int kSpan = 2 * kReach + 1;

// Offset u: the rows above the centre, kSpan columns each, then the columns
// left of it; (dy, dx) of either half of a kernel.
int HalfOffsetIndex(int dy, int dx) {
  if (dy > 0 || (dy == 0 && dx > 0)) dy = -dy, dx = -dx;
  return dy < 0 ? (dy + kReach) * kSpan + dx + kReach : kReach * kSpan + dx + kReach;
}

RunTable::RunTable() {
  const LineFilterKernels& k = LineFilterTable();
  constexpr int kColumns = LineFilterRows::kWeightColumns;
  // Bit u of used[c] set where kernel c has a tap at offset u.
  uint64_t used[120][2] = {};
  for (int col = 0; col < kColumns; ++col) {
    const int c = col % 120;
    weight[LineFilterRows::kHalfOffsets * kColumns + col] =
        static_cast<uint16_t>(k.centreWeight[c]);
    for (int l = 0; l < k.tapCount[c]; ++l) {
      const int u = HalfOffsetIndex(k.tapDy[c][l], k.tapDx[c][l]);
      weight[u * kColumns + col] = static_cast<uint16_t>(k.tapWeight[c][l]);
      used[c][u / 64] |= uint64_t{1} << (u % 64);
    }
  }
  std::fill(std::begin(offsets), std::end(offsets),
            static_cast<uint8_t>(LineFilterRows::kUnusedOffset));
  for (int low = 0; low < 120; ++low) {
    for (int wide = 0; wide < 2; ++wide) {
      uint8_t* list = offsets + (2 * low + wide) * LineFilterRows::kListLength;
      const int room = 2 * (wide ? LineFilterRows::kWidePairs : LineFilterRows::kNarrowPairs) - 1;
      uint64_t run[2] = {0, 0};
      for (int c = low; c < low + (wide ? 16 : 8); ++c) {
        run[0] |= used[c % 120][0];
        run[1] |= used[c % 120][1];
      }
      int n = 0;
      for (int u = 0; u < LineFilterRows::kHalfOffsets; ++u) {
        if ((run[u / 64] >> (u % 64) & 1) == 0) continue;
        if (n == room) fits = false;  // not with this table; the groups then go one by one
        if (n < room) list[n++] = static_cast<uint8_t>(u);
      }
      const int pairs = wide ? LineFilterRows::kWidePairs : LineFilterRows::kNarrowPairs;
      const int span = wide ? 16 : 8;
      uint32_t* table = wide ? widePairs + low * pairs * span : narrowPairs + low * pairs * span;
      for (int i = 0; i < pairs; ++i) {
        const int first = i == 0 ? LineFilterRows::kHalfOffsets : list[2 * i - 1];
        const int second = list[i == 0 ? 0 : 2 * i];
        for (int j = 0; j < span; ++j) {
          table[i * span + j] = weight[first * kColumns + low + j] |
                                static_cast<uint32_t>(weight[second * kColumns + low + j]) << 16;
        }
      }
    }
  }
}

// Thread-safe local static in static storage, like the kernel table: built
// once, on first use, with no allocation.
const RunTable& RunTableOf() {
  static const RunTable table;
  return table;
}

// Each orientation's kernel with everything but its ring offsets, which
// depend on the ring's row length, and the taps' (dy, dx) to make them from:
// the same for every pass, built once, so that a pass begins with one copy
// instead of building the 120 kernels again.
struct KernelSet {
  LineKernel kernels[120] = {};
  int32_t tapDy[120][LineKernel::kMaxTaps] = {};
  int32_t tapDx[120][LineKernel::kMaxTaps] = {};
  KernelSet();
};

KernelSet::KernelSet() {
  const LineFilterKernels& k = LineFilterTable();
  for (int c = 0; c < 120; ++c) {
    LineKernel& kernel = kernels[c];
    kernel.centre = static_cast<uint32_t>(k.centreWeight[c]);
    for (int l = 0; l < LineKernel::kMaxTaps; ++l) {
      const bool used = l < k.tapCount[c];
      kernel.offset[l] = 0;
      kernel.weight[l] = used ? static_cast<uint32_t>(k.tapWeight[c][l]) : 0;
      tapDy[c][l] = used ? k.tapDy[c][l] : 0;
      tapDx[c][l] = used ? k.tapDx[c][l] : 0;
    }
    kernel.pairs = (k.tapCount[c] + 2) / 2;
    for (int i = 0; i < LineKernel::kMaxTaps / 2 + 1; ++i) {
      const uint32_t first = i == 0 ? kernel.centre : kernel.weight[2 * i - 1];
      const uint32_t second = kernel.weight[2 * i];
      kernel.weightPair[i] = first | (second << 16);
    }
  }
}

const KernelSet& KernelSetOf() {
  static const KernelSet set;
  return set;
}

}  // namespace

LineFilterRows::LineFilterRows(int width, int height, const RowImage source)
    : width_(width),
      height_(height),
      source_(source),
      stride_((width > 0 ? width : 0) + kPadLeft + kPadRight),
      ring_(2 * kRingRows * static_cast<size_t>(stride_)),
      insideRing_(ring_.size()),
      view_(static_cast<size_t>(height > 0 ? height : 0), nullptr),
      kernels_(std::begin(KernelSetOf().kernels), std::end(KernelSetOf().kernels)),
      kernelTotal_(kKernelTotal),
      simd_(ActiveSimdLevel()) {
  if (simd_ >= SimdLevel::Avx2) {
    wideRing_.assign(ring_.size(), 0);
    wideInsideRing_.assign(ring_.size(), 0);
  }
  // Interior taps as offsets from the centre pixel in the doubled ring, where
  // rows y - 6 .. y + 6 lie `stride_` bytes apart; the rest of each kernel
  // came whole from the table. Unused slots have (dy, dx) = (0, 0).
  const KernelSet& set = KernelSetOf();
  for (int c = 0; c < 120; ++c) {
    int32_t* offset = kernels_[c].offset;
    for (int l = 0; l < LineKernel::kMaxTaps; ++l) {
      offset[l] = set.tapDy[c][l] * stride_ + set.tapDx[c][l];
    }
  }
  if (simd_ >= SimdLevel::Avx2) {
    const RunTable& run = RunTableOf();
    if (run.fits) {
      runOffsets_ = run.offsets;
      narrowPairs_ = run.narrowPairs;
      widePairs_ = run.widePairs;
      for (int u = 0; u < kHalfOffsets; ++u) {
        const int dy = u < kReach * kSpan ? u / kSpan - kReach : 0;
        const int dx = u < kReach * kSpan ? u % kSpan - kReach : u - kReach * kSpan - kReach;
        halfOffset_[u] = dy * stride_ + dx;
      }
    }
  }
}

void LineFilterRows::BeginRow(int y) {
  const size_t w = static_cast<size_t>(width_);
  const size_t stride = static_cast<size_t>(stride_);
  for (; next_ <= y + kReach; ++next_) {
    // Each row goes into slot k % 13 and again 13 slots further on, so the 13
    // rows around any centre row are one contiguous run of the ring. Rows
    // above the image are the slots' initial zeros; rows below it are zeroed.
    const size_t at = static_cast<size_t>(next_ % kRingRows) * stride + kPadLeft;
    uint8_t* slot = ring_.data() + at;
    uint8_t* inside = insideRing_.data() + at;
    const bool exists = next_ < height_;
    if (exists) {
      std::memcpy(slot, source_[next_], w);
      view_[next_] = slot;
    } else {
      std::memset(slot, 0, w);
    }
    std::memcpy(slot + kRingRows * stride, slot, w);
    if (!wideRing_.empty()) {
      uint16_t* wide = wideRing_.data() + at;
      for (size_t i = 0; i < w; ++i) wide[i] = slot[i];
      std::memcpy(wide + kRingRows * stride, wide, w * sizeof(uint16_t));
    }
    // The slot held row k - 13 before; its inside marks change only at the
    // top and bottom of the image.
    const bool existed = next_ >= kRingRows && next_ - kRingRows < height_;
    if (exists != existed) {
      std::memset(inside, exists ? 1 : 0, w);
      std::memset(inside + kRingRows * stride, exists ? 1 : 0, w);
      if (!wideInsideRing_.empty()) {
        uint16_t* wide = wideInsideRing_.data() + at;
        std::fill(wide, wide + w, static_cast<uint16_t>(exists ? 1 : 0));
        std::fill(wide + kRingRows * stride, wide + kRingRows * stride + w,
                  static_cast<uint16_t>(exists ? 1 : 0));
      }
    }
  }
  y_ = y;
  const size_t centre =
      static_cast<size_t>((y - kReach + kRingRows) % kRingRows + kReach) * stride + kPadLeft;
  centre_ = ring_.data() + centre;
  inside_ = insideRing_.data() + centre;
  if (!wideRing_.empty()) {
    wideCentre_ = wideRing_.data() + centre;
    wideInsideCentre_ = wideInsideRing_.data() + centre;
  }
}

uint8_t LineFilterRows::At(int x, int c) const {
  const bool interior = x >= kReach && y_ >= kReach && x < width_ - kReach && y_ < height_ - kReach;
  if (!interior) return ApplyLineFilter(view_.data(), width_, height_, x, y_, c);
  const uint8_t* p = centre_ + x;
  if (c < 0 || c >= 120) {
    const uint8_t* up = p - stride_;
    const uint8_t* down = p + stride_;
    const uint32_t sum =
        up[-1] + up[0] + up[1] + p[-1] + p[0] + p[1] + down[-1] + down[0] + down[1];
    return static_cast<uint8_t>(sum / 9);
  }
  const LineKernel& k = kernels_[c];
  uint32_t num = k.centre * p[0];
  for (int l = 0; l < LineKernel::kMaxTaps; ++l) {
    num += k.weight[l] * static_cast<uint32_t>(p[k.offset[l]] + p[-k.offset[l]]);
  }
  return static_cast<uint8_t>(num / kKernelTotal);
}

void LineFilterRows::FilterRow(const uint8_t* orientation, uint8_t* out,
                               const uint8_t* select) const {
  int x = 0;
  if constexpr (kAvx2Forms) {
    if (simd_ >= SimdLevel::Avx2) {
      if constexpr (kAvx512Forms) {
        if (simd_ >= SimdLevel::Avx512) x = FilterGroupsAvx512(x, orientation, out, select);
      }
      x = FilterGroupsAvx2(x, width_, orientation, out, select);
      // The last columns as one more group of sixteen ending at the row's
      // end: the pixels it takes again get the same values, and it costs
      // less than the bounded filter on each of the columns left.
      if (x < width_ && width_ >= 16)
        x = FilterGroupsAvx2(width_ - 16, width_, orientation, out, select);
    }
  }
  if constexpr (kSse2Forms) {
    if (simd_ != SimdLevel::Plain) x = FilterGroupsSse2(x, orientation, out, select);
  }
  for (; x < width_; ++x) {
    if (select == nullptr || select[x] != 0) out[x] = At(x, orientation[x]);
  }
}

void SmoothAlongFlow(int width, int height, RowImage image, const RowImage mask) {
  if (width <= 0 || height <= 0) return;
  // The filter keeps its own copies of the input rows, so results can go
  // straight into the image.
  LineFilterRows input(width, height, image);
  ScratchVector<uint8_t> orientation(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    input.BeginRow(y);
    const uint8_t* m = mask[y];
    for (int x = 0; x < width; ++x) orientation[x] = m[x] & 127;
    input.FilterRow(orientation.data(), image[y]);
  }
}

}  // namespace vamor
