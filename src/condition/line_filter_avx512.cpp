// The line filter's interior rows thirty-two pixels at a time with AVX-512,
// the centres and 3x3 means from the 16-bit ring, the taps from the byte
// ring: the weights of a run of sixteen orientations looked up
// in one permute, each pair of taps multiplied and added into its sums in one
// instruction. The frame of the image stays with the sixteen-pixel groups.
#include "condition/line_filter_rows.h"
#include "core/simd_avx512.h"

namespace vamor {
namespace {

// Thirty-two 16-bit values at p.
inline __m512i Load32(const uint16_t* p) {
  return _mm512_loadu_si512(p);
}
// Thirty-two bytes at p as 16-bit values.
inline __m512i Widen32(const uint8_t* p) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}
// The taps at +o and -o, both from the byte ring: a 32-byte load crosses a
// cache line half as often as a 64-byte one from the 16-bit ring, and the
// loads, not the widening, limit these groups.
inline __m512i BothSides(const uint8_t* bytes, int32_t o) {
  return _mm512_add_epi16(Widen32(bytes + o), Widen32(bytes - o));
}

// The current row of the rings at one group.
struct GroupRings {
  const uint16_t* wide;
  const uint8_t* bytes;
  int stride;
};

// The tables of the close-orientation sums (see LineFilterRows::kHalfOffsets).
struct RunTables {
  const int32_t* offset;
  const uint8_t* runOffsets;
  const uint32_t* narrowPairs;
  const uint32_t* widePairs;
  int listLength;
};

// 32-bit sums of the thirty-two pixels: within each 128-bit quarter, lo holds
// those of pixels 0..3 and hi those of 4..7 of that quarter (the order of the
// 16-bit unpacks), which packing turns back into pixel order.
struct Sums {
  __m512i lo, hi;
};

// The centre and tap pairs of kernel k for the pixels of the group.
inline Sums KernelSums32(const LineKernel& k, const GroupRings& r) {
  const __m512i first = Load32(r.wide);
  const __m512i second = BothSides(r.bytes, k.offset[0]);
  const __m512i w0 = _mm512_set1_epi32(static_cast<int32_t>(k.weightPair[0]));
  const __m512i zero = _mm512_setzero_si512();
  Sums s{_mm512_dpwssd_epi32(zero, _mm512_unpacklo_epi16(first, second), w0),
         _mm512_dpwssd_epi32(zero, _mm512_unpackhi_epi16(first, second), w0)};
  for (int i = 1; i < k.pairs; ++i) {
    const __m512i a = BothSides(r.bytes, k.offset[2 * i - 1]);
    const __m512i b = BothSides(r.bytes, k.offset[2 * i]);
    const __m512i w = _mm512_set1_epi32(static_cast<int32_t>(k.weightPair[i]));
    s.lo = _mm512_dpwssd_epi32(s.lo, _mm512_unpacklo_epi16(a, b), w);
    s.hi = _mm512_dpwssd_epi32(s.hi, _mm512_unpackhi_epi16(a, b), w);
  }
  return s;
}

// The sums of the run of sixteen orientations from `low` (Wide) or of eight
// over the offsets its kernels use, each pixel weighted by the kernel of its
// place in the run (placeLo, placeHi: 0..15, or 0..7, in the lanes of the
// sums; other values pick some weights, for lanes the caller discards). The
// pairs go into two sets of sums, the even pairs and the odd ones, added at
// the end: two chains of multiply-adds of half the length, which the
// processor overlaps.
template <bool Wide>
inline Sums RunSums32(const RunTables& t, const GroupRings& r, int low, __m512i placeLo,
                      __m512i placeHi) {
  constexpr int kPairs = Wide ? LineFilterRows::kWidePairs : LineFilterRows::kNarrowPairs;
  constexpr int kRun = Wide ? 16 : 8;
  static_assert(kPairs % 2 == 0, "the pairs go two by two");
  const uint8_t* list = t.runOffsets + (2 * low + (Wide ? 1 : 0)) * t.listLength;
  const uint32_t* pairs = (Wide ? t.widePairs : t.narrowPairs) + low * kPairs * kRun;
  const __m512i zero = _mm512_setzero_si512();
  Sums even{zero, zero}, odd{zero, zero};
  const auto add = [&](Sums* s, __m512i a, __m512i b, int i) {
    const __m512i w = Wide ? _mm512_loadu_si512(pairs + i * kRun)
                           : _mm512_zextsi256_si512(_mm256_loadu_si256(
                                 reinterpret_cast<const __m256i*>(pairs + i * kRun)));
    s->lo = _mm512_dpwssd_epi32(s->lo, _mm512_unpacklo_epi16(a, b),
                                _mm512_permutexvar_epi32(placeLo, w));
    s->hi = _mm512_dpwssd_epi32(s->hi, _mm512_unpackhi_epi16(a, b),
                                _mm512_permutexvar_epi32(placeHi, w));
  };
  add(&even, Load32(r.wide), BothSides(r.bytes, t.offset[list[0]]), 0);
#pragma GCC unroll 6
  for (int i = 1; i < kPairs; i += 2) {
    add(&odd, BothSides(r.bytes, t.offset[list[2 * i - 1]]),
        BothSides(r.bytes, t.offset[list[2 * i]]), i);
    if (i + 1 < kPairs) {
      add(&even, BothSides(r.bytes, t.offset[list[2 * i + 1]]),
          BothSides(r.bytes, t.offset[list[2 * i + 2]]), i + 1);
    }
  }
  return {_mm512_add_epi32(even.lo, odd.lo), _mm512_add_epi32(even.hi, odd.hi)};
}

// The least of the bytes of v that `lanes` selects (at least one), and the
// greatest: the two halves' minimum, then pairs of bytes as 16-bit words for
// the minimum of eight words in one instruction.
inline int LeastByte(__mmask32 lanes, __m256i v) {
  v = _mm256_mask_blend_epi8(lanes, _mm256_set1_epi8(-1), v);
  __m128i m = _mm_min_epu8(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  m = _mm_min_epu8(m, _mm_srli_epi16(m, 8));
  return _mm_cvtsi128_si32(_mm_minpos_epu16(_mm_and_si128(m, _mm_set1_epi16(0xFF)))) & 0xFFFF;
}
inline int GreatestByte(__mmask32 lanes, __m256i v) {
  return 255 - LeastByte(lanes, _mm256_xor_si256(v, _mm256_set1_epi8(-1)));
}

// Thirty-two 16-bit lanes 0..255 as bytes in order.
inline __m256i NarrowWords(__m512i words) {
  return _mm512_maskz_cvtepi16_epi8(0xFFFFFFFFu, words);
}

// The 3x3 mean of the thirty-two pixels, by kNinthMultiplier.
inline __m256i MeanGroup32(const GroupRings& r) {
  __m512i sum = _mm512_setzero_si512();
  for (int dy = -1; dy <= 1; ++dy) {
    const uint16_t* row = r.wide + dy * r.stride;
    sum = _mm512_add_epi16(sum, _mm512_add_epi16(Load32(row - 1), Load32(row)));
    sum = _mm512_add_epi16(sum, Load32(row + 1));
  }
  return NarrowWords(_mm512_mulhi_epu16(sum, _mm512_set1_epi16(kNinthMultiplier)));
}

// floor(n / d) lane by lane for the fixed divisor, as DivideLanes.
inline __m512i DivideLanes16(__m512i n, __m512i multiplier, __m128i shift) {
  const __m512i even = _mm512_srl_epi64(_mm512_mul_epu32(n, multiplier), shift);
  const __m512i odd =
      _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(n, 32), multiplier), shift);
  return _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 32));
}

// Thirty-two interior pixels, each with its own orientation (from 120 on:
// the 3x3 mean). Their lanes are taken in windows from the lowest
// orientation left, counted round from 119 to 0 when they all fit one: the
// run of sixteen orientations from it, the run of eight (two pairs fewer)
// where the window's lanes lie within eight, or that orientation's kernel
// alone where no other orientation lies in the window. Lanes outside `chosen`
// take the orientation of a chosen lane and are the caller's to discard.
__m256i FilterGroup32(const LineKernel* kernels, const RunTables& t, const ExactDivisor& total,
                      const GroupRings& r, const uint8_t* orientation, __mmask32 chosen) {
  __m256i o = _mm256_min_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(orientation)),
                              _mm256_set1_epi8(120));
  if (chosen != 0xFFFFFFFFu) {
    alignas(32) uint8_t lanes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), o);
    o = _mm256_mask_blend_epi8(
        chosen, _mm256_set1_epi8(static_cast<char>(lanes[__builtin_ctz(chosen)])), o);
  }
  const __mmask32 none = _mm256_cmpeq_epi8_mask(o, _mm256_set1_epi8(120));
  if (none == 0xFFFFFFFFu) return MeanGroup32(r);
  // The orientations in the lanes of the sums, and the lanes of each that
  // have an orientation.
  const __m512i o16 = _mm512_cvtepu8_epi16(o);
  const __m512i zero = _mm512_setzero_si512();
  __m512i oLo = _mm512_unpacklo_epi16(o16, zero);
  __m512i oHi = _mm512_unpackhi_epi16(o16, zero);
  const __m512i noneValue = _mm512_set1_epi32(120);
  __mmask16 leftLo = _mm512_cmpneq_epi32_mask(oLo, noneValue);
  __mmask16 leftHi = _mm512_cmpneq_epi32_mask(oHi, noneValue);
  const __m512i fifteen = _mm512_set1_epi32(15);
  Sums sums{zero, zero};
  // The lanes left as bytes too, with the orientations as bytes (turned
  // with the 32-bit ones): the next window's lowest orientation comes from
  // them.
  __mmask32 leftBytes = static_cast<__mmask32>(~none);
  const __mmask32 some = leftBytes;
  int low = LeastByte(some, o);
  if (GreatestByte(some, o) - low > 15) {
    // Orientations below 60 as c + 120 (the same kernels): a run that
    // crosses from 119 to 0 is then consecutive, and it starts at or below
    // 119, as some orientation of it is at least 60.
    const __m256i turned = _mm256_mask_add_epi8(o, _mm256_cmplt_epu8_mask(o, _mm256_set1_epi8(60)),
                                                o, _mm256_set1_epi8(120));
    const int turnedLow = LeastByte(some, turned);
    if (GreatestByte(some, turned) - turnedLow <= 15) {
      const __m512i sixty = _mm512_set1_epi32(60);
      oLo = _mm512_mask_add_epi32(oLo, _mm512_cmplt_epi32_mask(oLo, sixty), oLo, noneValue);
      oHi = _mm512_mask_add_epi32(oHi, _mm512_cmplt_epi32_mask(oHi, sixty), oHi, noneValue);
      low = turnedLow;
      o = turned;
    }
  }
  for (;;) {
    const __m512i lowValue = _mm512_set1_epi32(low);
    const __m512i placeLo = _mm512_sub_epi32(oLo, lowValue);
    const __m512i placeHi = _mm512_sub_epi32(oHi, lowValue);
    const __mmask16 inLo = leftLo & _mm512_cmple_epu32_mask(placeLo, fifteen);
    const __mmask16 inHi = leftHi & _mm512_cmple_epu32_mask(placeHi, fifteen);
    const __m256i place = _mm256_sub_epi8(o, _mm256_set1_epi8(static_cast<char>(low)));
    const __mmask32 in = leftBytes & _mm256_cmple_epu8_mask(place, _mm256_set1_epi8(15));
    const bool single = _mm256_mask_test_epi8_mask(in, place, place) == 0;
    const __mmask32 upper = _mm256_mask_cmpgt_epu8_mask(in, place, _mm256_set1_epi8(7));
    const Sums w = single       ? KernelSums32(kernels[low % 120], r)
                   : upper == 0 ? RunSums32<false>(t, r, low, placeLo, placeHi)
                                : RunSums32<true>(t, r, low, placeLo, placeHi);
    sums.lo = _mm512_mask_mov_epi32(sums.lo, inLo, w.lo);
    sums.hi = _mm512_mask_mov_epi32(sums.hi, inHi, w.hi);
    leftLo &= static_cast<__mmask16>(~inLo);
    leftHi &= static_cast<__mmask16>(~inHi);
    leftBytes &= ~in;
    if (leftBytes == 0) break;
    low = LeastByte(leftBytes, o);
  }
  const __m512i multiplier = _mm512_set1_epi32(static_cast<int32_t>(total.multiplier()));
  const __m128i shift = _mm_cvtsi32_si128(total.shift());
  const __m512i words = _mm512_packs_epi32(DivideLanes16(sums.lo, multiplier, shift),
                                           DivideLanes16(sums.hi, multiplier, shift));
  __m256i result = NarrowWords(words);
  if (none != 0) result = _mm256_mask_blend_epi8(none, result, MeanGroup32(r));
  return result;
}

}  // namespace

int LineFilterRows::FilterGroupsAvx512(int x, const uint8_t* orientation, uint8_t* out,
                                       const uint8_t* select) const {
  // The frame, and the rows without room for a group between its sides, go
  // to the sixteen-pixel groups.
  constexpr int kFirst = 16;  // after the sixteen-pixel group at column 0
  if (y_ < kReach || y_ >= height_ - kReach || runOffsets_ == nullptr || x != 0 ||
      kFirst + 32 > width_ - kReach) {
    return x;
  }
  x = FilterGroupsAvx2(x, kFirst, orientation, out, select);
  const RunTables tables{halfOffset_, runOffsets_, narrowPairs_, widePairs_, kListLength};
  for (; x + 32 <= width_ - kReach; x += 32) {
    __mmask32 chosen = 0xFFFFFFFFu;
    if (select != nullptr) {
      const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(select + x));
      chosen = _mm256_test_epi8_mask(v, v);
      if (chosen == 0) continue;
      // A selection within one half costs less as one group of sixteen.
      if ((chosen >> 16) == 0 || (chosen & 0xFFFF) == 0) {
        const int half = (chosen & 0xFFFF) == 0 ? x + 16 : x;
        FilterGroupsAvx2(half, half + 16, orientation, out, select);
        continue;
      }
    }
    const GroupRings r{wideCentre_ + x, centre_ + x, stride_};
    const __m256i value =
        FilterGroup32(kernels_.data(), tables, kernelTotal_, r, orientation + x, chosen);
    _mm256_mask_storeu_epi8(out + x, chosen, value);
  }
  return x;
}

}  // namespace vamor
