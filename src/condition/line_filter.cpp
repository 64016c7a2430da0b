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
      kernels_(120),
      kernelTotal_(kKernelTotal) {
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
    kernel.pairs = (k.tapCount[c] + 2) / 2;
    for (int i = 0; i < kMaxTaps / 2 + 1; ++i) {
      const uint32_t first = i == 0 ? kernel.centre : kernel.weight[2 * i - 1];
      const uint32_t second = kernel.weight[2 * i];
      kernel.weightPair[i] = first | (second << 16);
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

#ifdef VAMOR_SSE2
namespace {

// Groups with at most this many selected pixels go one pixel at a time.
constexpr int kFewLanes = 5;

int BitCount(unsigned v) {
  int n = 0;
  for (; v != 0; v &= v - 1) ++n;
  return n;
}

// Eight bytes at p widened to 16-bit lanes.
inline __m128i Widen8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

}  // namespace

// Pixels x .. x + 7 of the current interior row filtered with the one kernel
// c: the centre and tap pairs multiplied and added in 16-bit lanes into
// 32-bit sums (below 2^25). Results in the low 8 bytes.
__m128i LineFilterRows::KernelGroup(int x, int c) const {
  const uint8_t* p = centre_ + x;
  const Kernel& k = kernels_[c];
  // The centre pairs with tap 0; then tap 2i - 1 with tap 2i.
  auto both = [p](int32_t o) { return _mm_add_epi16(Widen8(p + o), Widen8(p - o)); };
  const __m128i first = Widen8(p);
  const __m128i second = both(k.offset[0]);
  const __m128i w0 = _mm_set1_epi32(static_cast<int32_t>(k.weightPair[0]));
  __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(first, second), w0);
  __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(first, second), w0);
  for (int i = 1; i < k.pairs; ++i) {
    const __m128i a = both(k.offset[2 * i - 1]);
    const __m128i b = both(k.offset[2 * i]);
    const __m128i w = _mm_set1_epi32(static_cast<int32_t>(k.weightPair[i]));
    lo = _mm_add_epi32(lo, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
    hi = _mm_add_epi32(hi, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
  }
  const __m128i words =
      _mm_packs_epi32(DivideLanes(lo, kernelTotal_), DivideLanes(hi, kernelTotal_));
  return _mm_packus_epi16(words, words);
}

// The 3x3 mean of eight interior pixels; the sums (at most 2295) fit 16-bit
// lanes.
__m128i LineFilterRows::MeanGroup(int x) const {
  const uint8_t* p = centre_ + x;
  const int w = width_;
  __m128i sum = _mm_setzero_si128();
  for (int dy = -1; dy <= 1; ++dy) {
    const uint8_t* row = p + dy * w;
    sum = _mm_add_epi16(sum, _mm_add_epi16(Widen8(row - 1), Widen8(row)));
    sum = _mm_add_epi16(sum, Widen8(row + 1));
  }
  // floor(n / 9) = (n * 7282) >> 16 for every n below 32768.
  const __m128i q = _mm_mulhi_epu16(sum, _mm_set1_epi16(7282));
  return _mm_packus_epi16(q, q);
}

// Eight interior pixels of the current row, each with its own orientation:
// one vector evaluation per distinct orientation among them, the results
// merged lane by lane. Neighbouring orientations mostly agree, so a group
// takes two or three evaluations on average.
__m128i LineFilterRows::FilterGroup(int x, const uint8_t* orientation) const {
  // Every value from 120 on means the 3x3 mean.
  const __m128i o = _mm_min_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(orientation)),
                                 _mm_set1_epi8(120));
  uint8_t lanes[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), o);
  __m128i result = _mm_setzero_si128();
  unsigned remaining = 0xFF;
  while (remaining != 0) {
    int lane = 0;
    while (!(remaining >> lane & 1)) ++lane;
    const int c = lanes[lane];
    const __m128i same = _mm_cmpeq_epi8(o, _mm_set1_epi8(static_cast<char>(c)));
    const __m128i value = c < 120 ? KernelGroup(x, c) : MeanGroup(x);
    result = _mm_or_si128(_mm_andnot_si128(same, result), _mm_and_si128(same, value));
    remaining &= ~static_cast<unsigned>(_mm_movemask_epi8(same));
  }
  return result;
}
#endif

void LineFilterRows::FilterRow(const uint8_t* orientation, uint8_t* out,
                               const uint8_t* select) const {
  int x = 0;
#ifdef VAMOR_SSE2
  if (y_ >= kReach && y_ < height_ - kReach) {
    for (; x < kReach; ++x) {
      if (select == nullptr || select[x] != 0) out[x] = At(x, orientation[x]);
    }
    // Groups of eight whose taps stay inside the row: x + 7 <= width - 7.
    for (; x + 8 <= width_ - kReach; x += 8) {
      __m128i chosen = _mm_set1_epi8(-1);
      if (select != nullptr) {
        const __m128i s = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(select + x));
        chosen = _mm_xor_si128(_mm_cmpeq_epi8(s, _mm_setzero_si128()), chosen);
        const unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(chosen)) & 0xFF;
        if (lanes == 0) continue;
        // A few selected pixels are cheaper one by one.
        if (BitCount(lanes) <= kFewLanes) {
          for (int i = 0; i < 8; ++i) {
            if (lanes >> i & 1) out[x + i] = At(x + i, orientation[x + i]);
          }
          continue;
        }
      }
      __m128i* target = reinterpret_cast<__m128i*>(out + x);
      const __m128i value = FilterGroup(x, orientation + x);
      const __m128i old = _mm_loadl_epi64(target);
      _mm_storel_epi64(target,
                       _mm_or_si128(_mm_andnot_si128(chosen, old), _mm_and_si128(chosen, value)));
    }
  }
#endif
  for (; x < width_; ++x) {
    if (select == nullptr || select[x] != 0) out[x] = At(x, orientation[x]);
  }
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
