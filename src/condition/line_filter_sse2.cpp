// The line filter's rows eight pixels at a time with SSE2: one kernel
// evaluation per distinct orientation among a group's pixels, the results
// merged lane by lane.
#include <cstring>

#include "condition/line_filter_rows.h"
#include "core/simd_sse2.h"

namespace vamor {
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

// Eight bytes at p widened to 16-bit lanes.
inline __m128i Widen8(const uint8_t* p) {
  return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                           _mm_setzero_si128());
}

// The centre and tap pairs of kernel k around p .. p + 7, multiplied and
// added in 16-bit lanes into 32-bit sums (below 2^25).
inline void KernelSums(const LineKernel& k, const uint8_t* p, __m128i* lo, __m128i* hi) {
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

// Eight interior pixels from p filtered with the one kernel k. Results in the
// low 8 bytes.
inline __m128i KernelGroup(const LineKernel& k, const uint8_t* p, const ExactDivisor& total) {
  __m128i lo, hi;
  KernelSums(k, p, &lo, &hi);
  const __m128i words = _mm_packs_epi32(DivideLanes(lo, total), DivideLanes(hi, total));
  return _mm_packus_epi16(words, words);
}

// The 3x3 mean of eight interior pixels; the sums (at most 2295) fit 16-bit
// lanes.
inline __m128i MeanGroup(const uint8_t* p, int stride) {
  __m128i sum = _mm_setzero_si128();
  for (int dy = -1; dy <= 1; ++dy) {
    const uint8_t* row = p + dy * stride;
    sum = _mm_add_epi16(sum, _mm_add_epi16(Widen8(row - 1), Widen8(row)));
    sum = _mm_add_epi16(sum, Widen8(row + 1));
  }
  // The 3x3 mean by kNinthMultiplier.
  const __m128i q = _mm_mulhi_epu16(sum, _mm_set1_epi16(kNinthMultiplier));
  return _mm_packus_epi16(q, q);
}

// Eight interior pixels from p, each with its own orientation: one vector
// evaluation per distinct orientation among them, the results merged lane by
// lane. Neighbouring orientations mostly agree, so a group takes two or three
// evaluations on average.
__m128i FilterGroup(const LineKernel* kernels, const ExactDivisor& total, const uint8_t* p,
                    int stride, const uint8_t* orientation) {
  uint8_t lanes[16];
  const __m128i o = ReadGroupOrientations8(orientation, lanes);
  __m128i result = _mm_setzero_si128();
  for (unsigned remaining = 0xFF; remaining != 0;) {
    __m128i same;
    const int c = TakeOrientation8(o, lanes, &remaining, &same);
    result = Pick(result, c < 120 ? KernelGroup(kernels[c], p, total) : MeanGroup(p, stride), same);
  }
  return result;
}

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

// Eight pixels from p, any of them near a border: the same sums as
// FilterGroup over the zero-padded ring give the numerators, and over the
// inside ring (`inside`, the same place) the weight of the taps inside the
// image, so each pixel is divided by the weight it actually has.
__m128i FrameGroup(const LineKernel* kernels, const uint8_t* p, const uint8_t* inside, int stride,
                   const uint8_t* orientation) {
  uint8_t lanes[16];
  const __m128i o = ReadGroupOrientations8(orientation, lanes);
  __m128i num[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
  __m128i den[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
  for (unsigned remaining = 0xFF; remaining != 0;) {
    __m128i same;
    const int c = TakeOrientation8(o, lanes, &remaining, &same);
    __m128i n[2], d[2];
    if (c < 120) {
      KernelSums(kernels[c], p, &n[0], &n[1]);
      KernelSums(kernels[c], inside, &d[0], &d[1]);
    } else {
      __m128i sum = _mm_setzero_si128(), count = _mm_setzero_si128();
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          sum = _mm_add_epi16(sum, Widen8(p + dy * stride + dx));
          count = _mm_add_epi16(count, Widen8(inside + dy * stride + dx));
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

}  // namespace

int LineFilterRows::FilterGroupsSse2(int x, const uint8_t* orientation, uint8_t* out,
                                     const uint8_t* select) const {
  const bool interiorRow = y_ >= kReach && y_ < height_ - kReach;
  // Where the sixteen-pixel groups did the rest of the row, a few selected
  // pixels of the last groups still go in a group.
  const bool fewAlone = simd_ < SimdLevel::Avx2;
  for (; x < width_; x += 8) {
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
    if (sel != nullptr && fewAlone && BitCount(lanes) <= kFewLanes) {
      // A few selected pixels are cheaper one by one.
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
    const __m128i value =
        interior ? FilterGroup(kernels_.data(), kernelTotal_, centre_ + x, stride_, orient)
                 : FrameGroup(kernels_.data(), centre_ + x, inside_ + x, stride_, orient);
    __m128i* t = reinterpret_cast<__m128i*>(target);
    _mm_storel_epi64(t, Pick(_mm_loadl_epi64(t), value, chosen));
    if (n < 8) std::memcpy(out + x, old, static_cast<size_t>(n));
  }
  return x;
}

}  // namespace vamor
