// The oriented line filter at one pixel, the row-by-row evaluation that the
// whole-image passes share, and the pass along the orientations of the flow
// mask.
#include <algorithm>
#include <cstring>
#include <vector>

#include "condition/condition.h"

namespace vamor {
namespace {

// Every kernel reaches at most this far from its centre in x and in y.
constexpr int kReach = 6;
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

LineFilterRows::LineFilterRows(int width, int height, const RowImage source)
    : width_(width),
      height_(height),
      source_(source),
      stride_((width > 0 ? width : 0) + kPadLeft + kPadRight),
      ring_(2 * kRingRows * static_cast<size_t>(stride_)),
      insideRing_(ring_.size()),
      view_(static_cast<size_t>(height > 0 ? height : 0), nullptr),
      kernels_(120),
      kernelTotal_(kKernelTotal),
      avx2_(CpuHasAvx2()) {
  if (avx2_) {
    wideRing_.assign(ring_.size(), 0);
    wideInsideRing_.assign(ring_.size(), 0);
  }
  // Interior taps as offsets from the centre pixel in the doubled ring, where
  // rows y - 6 .. y + 6 lie `stride_` bytes apart. Unused slots have weight 0.
  const LineFilterKernels& k = LineFilterTable();
  for (int c = 0; c < 120; ++c) {
    Kernel& kernel = kernels_[c];
    kernel.centre = static_cast<uint32_t>(k.centreWeight[c]);
    for (int l = 0; l < kMaxTaps; ++l) {
      const bool used = l < k.tapCount[c];
      kernel.offset[l] = used ? k.tapDy[c][l] * stride_ + k.tapDx[c][l] : 0;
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
  const Kernel& k = kernels_[c];
  uint32_t num = k.centre * p[0];
  for (int l = 0; l < kMaxTaps; ++l) {
    num += k.weight[l] * static_cast<uint32_t>(p[k.offset[l]] + p[-k.offset[l]]);
  }
  return static_cast<uint8_t>(num / kKernelTotal);
}

#ifdef VAMOR_SSE2
namespace {

// Groups of eight with at most this many selected pixels go one pixel at a
// time where the eight-pixel groups are the main form.
constexpr int kFewLanes = 5;

int BitCount(unsigned v) {
  int n = 0;
  for (; v != 0; v &= v - 1) ++n;
  return n;
}

// The orientations of a group of eight pixels, every value from 120 on as
// 120 (the 3x3 mean), as bytes and in lanes[].
inline __m128i ReadGroupOrientations8(const uint8_t* orientation, uint8_t* lanes) {
  const __m128i o = _mm_min_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(orientation)),
                                 _mm_set1_epi8(120));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), o);
  return o;
}

// The next orientation of the group not yet evaluated, and in *same the
// lanes that have it, which leave *remaining.
inline int TakeOrientation8(__m128i o, const uint8_t* lanes, unsigned* remaining, __m128i* same) {
  const int c = lanes[LowestSetBit(*remaining)];
  *same = _mm_cmpeq_epi8(o, _mm_set1_epi8(static_cast<char>(c)));
  *remaining &= ~static_cast<unsigned>(_mm_movemask_epi8(*same));
  return c;
}

inline __m128i Pick(__m128i a, __m128i b, __m128i mask) {
  return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b));
}

// Eight bytes at p widened to 16-bit lanes.
inline __m128i Widen8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

}  // namespace

// The centre and tap pairs of kernel c around p .. p + 7, multiplied and
// added in 16-bit lanes into 32-bit sums (below 2^25).
inline void LineFilterRows::KernelSums(const uint8_t* p, int c, __m128i* lo, __m128i* hi) const {
  const Kernel& k = kernels_[c];
  // The centre pairs with tap 0; then tap 2i - 1 with tap 2i.
  auto both = [p](int32_t o) { return _mm_add_epi16(Widen8(p + o), Widen8(p - o)); };
  const __m128i first = Widen8(p);
  const __m128i second = both(k.offset[0]);
  const __m128i w0 = _mm_set1_epi32(static_cast<int32_t>(k.weightPair[0]));
  __m128i l = _mm_madd_epi16(_mm_unpacklo_epi16(first, second), w0);
  __m128i h = _mm_madd_epi16(_mm_unpackhi_epi16(first, second), w0);
  for (int i = 1; i < k.pairs; ++i) {
    const __m128i a = both(k.offset[2 * i - 1]);
    const __m128i b = both(k.offset[2 * i]);
    const __m128i w = _mm_set1_epi32(static_cast<int32_t>(k.weightPair[i]));
    l = _mm_add_epi32(l, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), w));
    h = _mm_add_epi32(h, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), w));
  }
  *lo = l;
  *hi = h;
}

// Pixels x .. x + 7 of the current interior row filtered with the one kernel
// c. Results in the low 8 bytes.
__m128i LineFilterRows::KernelGroup(int x, int c) const {
  __m128i lo, hi;
  KernelSums(centre_ + x, c, &lo, &hi);
  const __m128i words =
      _mm_packs_epi32(DivideLanes(lo, kernelTotal_), DivideLanes(hi, kernelTotal_));
  return _mm_packus_epi16(words, words);
}

// The 3x3 mean of eight interior pixels; the sums (at most 2295) fit 16-bit
// lanes.
__m128i LineFilterRows::MeanGroup(int x) const {
  const uint8_t* p = centre_ + x;
  const int w = stride_;
  __m128i sum = _mm_setzero_si128();
  for (int dy = -1; dy <= 1; ++dy) {
    const uint8_t* row = p + dy * w;
    sum = _mm_add_epi16(sum, _mm_add_epi16(Widen8(row - 1), Widen8(row)));
    sum = _mm_add_epi16(sum, Widen8(row + 1));
  }
  const __m128i q = _mm_mulhi_epu16(sum, _mm_set1_epi16(kNinthMultiplier));
  return _mm_packus_epi16(q, q);
}

// Eight interior pixels of the current row, each with its own orientation:
// one vector evaluation per distinct orientation among them, the results
// merged lane by lane. Neighbouring orientations mostly agree, so a group
// takes two or three evaluations on average.
__m128i LineFilterRows::FilterGroup(int x, const uint8_t* orientation) const {
  uint8_t lanes[16];
  const __m128i o = ReadGroupOrientations8(orientation, lanes);
  __m128i result = _mm_setzero_si128();
  for (unsigned remaining = 0xFF; remaining != 0;) {
    __m128i same;
    const int c = TakeOrientation8(o, lanes, &remaining, &same);
    result = Pick(result, c < 120 ? KernelGroup(x, c) : MeanGroup(x), same);
  }
  return result;
}

namespace {

// floor(num / den) lane by lane, for 0 <= num < 2^26 and 0 <= den < 2^26;
// lanes with den 0 give 0. Exact in double precision: a quotient below 256
// that is not an integer lies at least 1/den below the next integer, far
// more than the rounding error.
__m128i DivideByLanes(__m128i num, __m128i den) {
  const __m128i zero = _mm_setzero_si128();
  den = _mm_or_si128(den, _mm_and_si128(_mm_cmpeq_epi32(den, zero), _mm_set1_epi32(1)));
  const __m128d lo = _mm_div_pd(_mm_cvtepi32_pd(num), _mm_cvtepi32_pd(den));
  const __m128d hi = _mm_div_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(num, 0xEE)),
                                _mm_cvtepi32_pd(_mm_shuffle_epi32(den, 0xEE)));
  return _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
}

}  // namespace

// Eight pixels of the current row, any of them near a border: the same
// sums as FilterGroup over the zero-padded ring give the numerators, and
// over the inside ring the weight of the taps inside the image, so each
// pixel is divided by the weight it actually has.
__m128i LineFilterRows::FrameGroup(int x, const uint8_t* orientation) const {
  uint8_t lanes[16];
  const __m128i o = ReadGroupOrientations8(orientation, lanes);
  __m128i num[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
  __m128i den[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
  for (unsigned remaining = 0xFF; remaining != 0;) {
    __m128i same;
    const int c = TakeOrientation8(o, lanes, &remaining, &same);
    __m128i n[2], d[2];
    if (c < 120) {
      KernelSums(centre_ + x, c, &n[0], &n[1]);
      KernelSums(inside_ + x, c, &d[0], &d[1]);
    } else {
      __m128i sum = _mm_setzero_si128(), count = _mm_setzero_si128();
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          sum = _mm_add_epi16(sum, Widen8(centre_ + x + dy * stride_ + dx));
          count = _mm_add_epi16(count, Widen8(inside_ + x + dy * stride_ + dx));
        }
      }
      const __m128i zero = _mm_setzero_si128();
      n[0] = _mm_unpacklo_epi16(sum, zero), n[1] = _mm_unpackhi_epi16(sum, zero);
      d[0] = _mm_unpacklo_epi16(count, zero), d[1] = _mm_unpackhi_epi16(count, zero);
    }
    const __m128i same16 = _mm_unpacklo_epi8(same, same);
    const __m128i same32[2] = {_mm_unpacklo_epi16(same16, same16),
                               _mm_unpackhi_epi16(same16, same16)};
    for (int i = 0; i < 2; ++i) {
      num[i] = Pick(num[i], n[i], same32[i]);
      den[i] = Pick(den[i], d[i], same32[i]);
    }
  }
  const __m128i words =
      _mm_packs_epi32(DivideByLanes(num[0], den[0]), DivideByLanes(num[1], den[1]));
  return _mm_packus_epi16(words, words);
}
#endif

#ifdef VAMOR_AVX2_DISPATCH
namespace {

// Sixteen 16-bit values at p.
VAMOR_TARGET_AVX2 inline __m256i Load16(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// The taps at +o and -o, one from the 16-bit ring and one from the byte ring
// at the same place: half the loads then need a widening step, and fewer of
// the wide loads cross cache lines, which balances the two kinds of work.
VAMOR_TARGET_AVX2 inline __m256i BothSides(const uint16_t* wide, const uint8_t* bytes, int32_t o) {
  return _mm256_add_epi16(
      Load16(wide + o),
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes - o))));
}
// Sixteen 16-bit lanes 0..255 as sixteen bytes in order.
VAMOR_TARGET_AVX2 inline __m128i NarrowWords(__m256i words) {
  const __m256i bytes = _mm256_packus_epi16(words, words);
  return _mm256_castsi256_si128(_mm256_permute4x64_epi64(bytes, 0x08));
}

// The orientations of a group of sixteen pixels, every value from 120 on as
// 120 (the 3x3 mean), lanes outside `chosen` with the orientation of a chosen
// lane: as bytes, in lanes[], and in the lane order of the 32-bit kernel sums
// (lo and hi, see KernelSums16).
struct GroupOrientations {
  __m128i bytes;
  __m256i lo, hi;
  uint8_t lanes[16];
};

VAMOR_TARGET_AVX2 inline void ReadGroupOrientations(const uint8_t* orientation, __m128i chosen,
                                                    GroupOrientations* g) {
  __m128i o = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(orientation)),
                           _mm_set1_epi8(120));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(g->lanes), o);
  const unsigned chosenLanes = static_cast<unsigned>(_mm_movemask_epi8(chosen));
  if (chosenLanes != 0xFFFF) {
    const char any = static_cast<char>(g->lanes[LowestSetBit(chosenLanes)]);
    o = _mm_blendv_epi8(_mm_set1_epi8(any), o, chosen);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(g->lanes), o);
  }
  g->bytes = o;
  const __m256i o16 = _mm256_cvtepu8_epi16(o);
  g->lo = _mm256_unpacklo_epi16(o16, o16);
  g->hi = _mm256_unpackhi_epi16(o16, o16);
}

// The next orientation of the group not yet evaluated; its lanes leave
// *remaining.
VAMOR_TARGET_AVX2 inline int TakeOrientation(const GroupOrientations& g, unsigned* remaining) {
  const int c = g.lanes[LowestSetBit(*remaining)];
  *remaining &= ~static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(g.bytes, _mm_set1_epi8(static_cast<char>(c)))));
  return c;
}

// b where the lane's orientation is c, a elsewhere, for 32-bit sums.
VAMOR_TARGET_AVX2 inline __m256i PickLanes(__m256i order, int c, __m256i a, __m256i b) {
  return _mm256_blendv_epi8(a, b, _mm256_cmpeq_epi32(order, _mm256_set1_epi32(c | c << 16)));
}

}  // namespace

// KernelSums for the sixteen pixels from p of a 16-bit ring, `bytes` the same
// place in the byte ring of the same values. Within each 128-bit half, lo
// holds the sums of pixels 0..3 and hi those of 4..7 of that half.
VAMOR_TARGET_AVX2 inline void LineFilterRows::KernelSums16(const uint16_t* p, const uint8_t* bytes,
                                                           int c, __m256i* lo, __m256i* hi) const {
  const Kernel& k = kernels_[c];
  const __m256i first = Load16(p);
  const __m256i second = BothSides(p, bytes, k.offset[0]);
  const __m256i w0 = _mm256_set1_epi32(static_cast<int32_t>(k.weightPair[0]));
  __m256i l = _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), w0);
  __m256i h = _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), w0);
  for (int i = 1; i < k.pairs; ++i) {
    const __m256i a = BothSides(p, bytes, k.offset[2 * i - 1]);
    const __m256i b = BothSides(p, bytes, k.offset[2 * i]);
    const __m256i w = _mm256_set1_epi32(static_cast<int32_t>(k.weightPair[i]));
    l = _mm256_add_epi32(l, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), w));
    h = _mm256_add_epi32(h, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), w));
  }
  *lo = l;
  *hi = h;
}

VAMOR_TARGET_AVX2 __m128i LineFilterRows::MeanGroup16(int x) const {
  const uint16_t* p = wideCentre_ + x;
  __m256i sum = _mm256_setzero_si256();
  for (int dy = -1; dy <= 1; ++dy) {
    const uint16_t* row = p + dy * stride_;
    sum = _mm256_add_epi16(sum, _mm256_add_epi16(Load16(row - 1), Load16(row)));
    sum = _mm256_add_epi16(sum, Load16(row + 1));
  }
  return NarrowWords(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(kNinthMultiplier)));
}

// One kernel evaluation per distinct orientation among the sixteen pixels,
// as in FilterGroup; the 32-bit sums of each are kept for the lanes that use
// it, and all of them are divided together at the end.
VAMOR_TARGET_AVX2 __m128i LineFilterRows::FilterGroup16(int x, const uint8_t* orientation,
                                                        __m128i chosen) const {
  GroupOrientations g;
  ReadGroupOrientations(orientation, chosen, &g);
  __m256i sumLo = _mm256_setzero_si256(), sumHi = _mm256_setzero_si256();
  __m128i mean = _mm_setzero_si128();
  bool kernelUsed = false, meanUsed = false;
  for (unsigned remaining = 0xFFFF; remaining != 0;) {
    const int c = TakeOrientation(g, &remaining);
    if (c == 120) {
      mean = MeanGroup16(x);
      meanUsed = true;
      continue;
    }
    __m256i lo, hi;
    KernelSums16(wideCentre_ + x, centre_ + x, c, &lo, &hi);
    sumLo = PickLanes(g.lo, c, sumLo, lo);
    sumHi = PickLanes(g.hi, c, sumHi, hi);
    kernelUsed = true;
  }
  __m128i result = mean;
  if (kernelUsed) {
    // Packing restores the pixel order within each half.
    result = NarrowWords(
        _mm256_packs_epi32(DivideLanes(sumLo, kernelTotal_), DivideLanes(sumHi, kernelTotal_)));
    if (meanUsed) {
      result = _mm_blendv_epi8(result, mean, _mm_cmpeq_epi8(g.bytes, _mm_set1_epi8(120)));
    }
  }
  return result;
}

// FrameGroup for sixteen pixels of any row, on the 16-bit rings: the kernel
// sums over the zero-padded ring are the numerators, the same sums over the
// inside ring the weight of the taps inside the image, and each pixel is
// divided by its own weight (at least the centre's, and the quotient at most
// 255).
VAMOR_TARGET_AVX2 __m128i LineFilterRows::FrameGroup16(int x, const uint8_t* orientation,
                                                       __m128i chosen) const {
  GroupOrientations g;
  ReadGroupOrientations(orientation, chosen, &g);
  const __m256i zero = _mm256_setzero_si256();
  __m256i numLo = zero, numHi = zero, denLo = zero, denHi = zero;
  for (unsigned remaining = 0xFFFF; remaining != 0;) {
    const int c = TakeOrientation(g, &remaining);
    __m256i nLo, nHi, dLo, dHi;
    if (c < 120) {
      KernelSums16(wideCentre_ + x, centre_ + x, c, &nLo, &nHi);
      KernelSums16(wideInsideCentre_ + x, inside_ + x, c, &dLo, &dHi);
    } else {
      __m256i sum = zero, count = zero;
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          sum = _mm256_add_epi16(sum, Load16(wideCentre_ + x + dy * stride_ + dx));
          count = _mm256_add_epi16(count, Load16(wideInsideCentre_ + x + dy * stride_ + dx));
        }
      }
      nLo = _mm256_unpacklo_epi16(sum, zero), nHi = _mm256_unpackhi_epi16(sum, zero);
      dLo = _mm256_unpacklo_epi16(count, zero), dHi = _mm256_unpackhi_epi16(count, zero);
    }
    numLo = PickLanes(g.lo, c, numLo, nLo), denLo = PickLanes(g.lo, c, denLo, dLo);
    numHi = PickLanes(g.hi, c, numHi, nHi), denHi = PickLanes(g.hi, c, denHi, dHi);
  }
  return NarrowWords(
      _mm256_packs_epi32(SmallQuotient(numLo, denLo, zero), SmallQuotient(numHi, denHi, zero)));
}
#endif

void LineFilterRows::FilterRow(const uint8_t* orientation, uint8_t* out,
                               const uint8_t* select) const {
  int x = 0;
#ifdef VAMOR_SSE2
  const bool interiorRow = y_ >= kReach && y_ < height_ - kReach;
  for (int step = 8; x < width_; x += step) {
    step = 8;
#ifdef VAMOR_AVX2_DISPATCH
    if (avx2_ && x + 16 <= width_) {
      step = 16;
      const bool interior = interiorRow && x >= kReach && x + 16 <= width_ - kReach;
      __m128i chosen = _mm_set1_epi8(-1);
      if (select != nullptr) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(select + x));
        chosen = _mm_xor_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), chosen);
        const unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(chosen));
        // Even one selected pixel is cheaper in the group than on its own.
        if (lanes == 0) continue;
      }
      __m128i* t = reinterpret_cast<__m128i*>(out + x);
      const __m128i value = interior ? FilterGroup16(x, orientation + x, chosen)
                                     : FrameGroup16(x, orientation + x, chosen);
      _mm_storeu_si128(t, Pick(_mm_loadu_si128(t), value, chosen));
      continue;
    }
#endif
    const int n = width_ - x < 8 ? width_ - x : 8;
    // The last group of a row may be short: its inputs are padded to eight
    // lanes and only its n results are written.
    uint8_t o[8], s[8], old[8];
    const uint8_t* orient = orientation + x;
    const uint8_t* sel = select != nullptr ? select + x : nullptr;
    uint8_t* target = out + x;
    if (n < 8) {
      std::memset(o, 127, sizeof o);
      std::memset(s, 0, sizeof s);
      std::memset(old, 0, sizeof old);
      std::memcpy(o, orient, static_cast<size_t>(n));
      if (sel != nullptr) std::memcpy(s, sel, static_cast<size_t>(n));
      std::memcpy(old, target, static_cast<size_t>(n));
      orient = o, sel = sel != nullptr ? s : nullptr, target = old;
    }
    __m128i chosen = _mm_set1_epi8(-1);
    if (sel != nullptr) {
      const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sel));
      chosen = _mm_xor_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), chosen);
    }
    const unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(chosen)) & ((1u << n) - 1);
    if (lanes == 0) continue;
    if (sel != nullptr && !avx2_ && BitCount(lanes) <= kFewLanes) {
      // Without AVX2, a few selected pixels are cheaper one by one.
      for (int i = 0; i < n; ++i) {
        if (lanes >> i & 1) out[x + i] = At(x + i, orient[i]);
      }
      continue;
    }
    // Unselected lanes take a selected lane's orientation: they cost no
    // evaluation of their own, and their results are dropped below.
    uint8_t merged[8];
    if (lanes != 0xFFu) {
      const uint8_t any = orient[LowestSetBit(lanes)];
      for (int i = 0; i < 8; ++i) merged[i] = (lanes >> i & 1) ? orient[i] : any;
      orient = merged;
    }
    const bool interior = interiorRow && x >= kReach && x + 8 <= width_ - kReach;
    const __m128i value = interior ? FilterGroup(x, orient) : FrameGroup(x, orient);
    __m128i* t = reinterpret_cast<__m128i*>(target);
    _mm_storel_epi64(t, Pick(_mm_loadl_epi64(t), value, chosen));
    if (n < 8) std::memcpy(out + x, old, static_cast<size_t>(n));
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
