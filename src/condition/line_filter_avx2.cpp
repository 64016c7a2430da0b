// The line filter's rows sixteen pixels at a time with AVX2, on 16-bit copies
// of the ring: the taps load ready for multiplying instead of widening every
// load.
#include "condition/line_filter_rows.h"
#include "core/simd_avx2.h"

namespace vamor {
namespace {

// Sixteen 16-bit values at p.
inline __m256i Load16(const uint16_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// The taps at +o and -o, one from the 16-bit ring and one from the byte ring
// at the same place: half the loads then need a widening step, and fewer of
// the wide loads cross cache lines, which balances the two kinds of work.
inline __m256i BothSides(const uint16_t* wide, const uint8_t* bytes, int32_t o) {
  return _mm256_add_epi16(
      Load16(wide + o),
      _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes - o))));
}
// Sixteen 16-bit lanes 0..255 as sixteen bytes in order.
inline __m128i NarrowWords(__m256i words) {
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

inline void ReadGroupOrientations(const uint8_t* orientation, __m128i chosen,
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

// b where the lane's orientation is c, a elsewhere, for 32-bit sums.
inline __m256i PickLanes(__m256i order, int c, __m256i a, __m256i b) {
  return _mm256_blendv_epi8(a, b, _mm256_cmpeq_epi32(order, _mm256_set1_epi32(c | c << 16)));
}

// The current row of the rings at one group: the byte ring and its 16-bit
// copy, the inside rings the same way.
struct GroupRings {
  const uint16_t* wide;
  const uint8_t* bytes;
  const uint16_t* wideInside;
  const uint8_t* inside;
  int stride;
};

// The centre and tap pairs of kernel k for the sixteen pixels from p of a
// 16-bit ring, `bytes` the same place in the byte ring of the same values.
// Within each 128-bit half, lo holds the sums of pixels 0..3 and hi those of
// 4..7 of that half.
inline void KernelSums16(const LineKernel& k, const uint16_t* p, const uint8_t* bytes, __m256i* lo,
                         __m256i* hi) {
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

// The 3x3 mean of sixteen interior pixels.
inline __m128i MeanGroup16(const uint16_t* p, int stride) {
  __m256i sum = _mm256_setzero_si256();
  for (int dy = -1; dy <= 1; ++dy) {
    const uint16_t* row = p + dy * stride;
    sum = _mm256_add_epi16(sum, _mm256_add_epi16(Load16(row - 1), Load16(row)));
    sum = _mm256_add_epi16(sum, Load16(row + 1));
  }
  // The 3x3 mean by kNinthMultiplier.
  return NarrowWords(_mm256_mulhi_epu16(sum, _mm256_set1_epi16(kNinthMultiplier)));
}

// The tables of the close-orientation sums (see LineFilterRows::kHalfOffsets).
struct RunTables {
  const int32_t* offset;
  const uint8_t* runOffsets;  // null where the groups go one orientation at a time
  const uint32_t* narrowPairs;
  const uint32_t* widePairs;
  int listLength;
};

// The lowest and the highest byte of v.
inline int LowestByte(__m128i v) {
  v = _mm_min_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_min_epu8(v, _mm_srli_si128(v, 2));
  return _mm_cvtsi128_si32(_mm_min_epu8(v, _mm_srli_si128(v, 1))) & 0xFF;
}
inline int HighestByte(__m128i v) {
  v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
  v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
  return _mm_cvtsi128_si32(_mm_max_epu8(v, _mm_srli_si128(v, 1))) & 0xFF;
}

// Both weights of one pair for the pixels of the 32-bit lanes `index`
// selects from a table of 8 (Wide: 16) orientations; `upper` marks the
// lanes whose orientation lies in the second eight.
template <bool Wide>
inline __m256i PairWeights(const uint32_t* table, __m256i index, __m256i upper) {
  const __m256i w = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table)), index);
  if (!Wide) return w;
  const __m256i w2 = _mm256_permutevar8x32_epi32(
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(table + 8)), index);
  return _mm256_blendv_epi8(w, w2, upper);
}

// The kernel sums of sixteen pixels from `wide` (`bytes` the same place in
// the byte ring of the same values) over the centre and a fixed number of
// offsets from `list`, in pairs, each pixel weighted by its own kernel;
// lanes as in KernelSums16, whose pixels the index vectors give. The fixed
// count keeps every group on one path.
template <bool Wide, int Pairs>
inline void RunSums16(const int32_t* offset, const uint16_t* wide, const uint8_t* bytes,
                      const uint8_t* list, const uint32_t* pairs, __m256i indexLo, __m256i indexHi,
                      __m256i upperLo, __m256i upperHi, __m256i* lo, __m256i* hi) {
  constexpr int kRun = Wide ? 16 : 8;
  __m256i a = Load16(wide);
  __m256i b = BothSides(wide, bytes, offset[list[0]]);
  __m256i l =
      _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), PairWeights<Wide>(pairs, indexLo, upperLo));
  __m256i h =
      _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), PairWeights<Wide>(pairs, indexHi, upperHi));
  for (int i = 1; i < Pairs; ++i) {
    a = BothSides(wide, bytes, offset[list[2 * i - 1]]);
    b = BothSides(wide, bytes, offset[list[2 * i]]);
    const uint32_t* p = pairs + i * kRun;
    l = _mm256_add_epi32(
        l, _mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), PairWeights<Wide>(p, indexLo, upperLo)));
    h = _mm256_add_epi32(
        h, _mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), PairWeights<Wide>(p, indexHi, upperHi)));
  }
  *lo = l;
  *hi = h;
}

// A group's run of close orientations: the offsets its kernels use, the
// weights of each pair for each orientation of the run, and each pixel's
// place in the run in the lane order of the 32-bit sums (the permutes take
// its low three bits, `upper` the fourth).
struct GroupRun {
  int low;
  bool single;  // one kernel, that of `low`, and no run
  bool wide;
  const uint8_t* list;
  const uint32_t* pairs;
  __m256i indexLo, indexHi, upperLo, upperHi;
};

// When the orientations of the group (those below 120) lie within 8 or 16
// consecutive values, counted round from 119 to 0, every offset that the
// kernels of that run use can be summed once, each pixel with its own
// kernel's weight (0 where its kernel has no tap there): the same integer
// sums as one evaluation per orientation, at the cost of about one. Returns
// false for groups whose orientations spread wider. Lanes of orientation 120
// take the place of the run's first orientation.
inline bool FindRun(const RunTables& t, const GroupOrientations& g, __m128i none, GroupRun* run) {
  __m128i o = g.bytes;
  int low = LowestByte(_mm_or_si128(o, none));
  int high = HighestByte(_mm_andnot_si128(none, o));
  if (high - low > 15) {
    // Orientations below 60 as c + 120 (the same kernels): a run that
    // crosses from 119 to 0 is then consecutive, and it starts at or below
    // 119, as some orientation of it is at least 60.
    o = _mm_add_epi8(o, _mm_and_si128(_mm_cmplt_epi8(o, _mm_set1_epi8(60)), _mm_set1_epi8(120)));
    low = LowestByte(_mm_or_si128(o, none));
    high = HighestByte(_mm_andnot_si128(none, o));
    if (high - low > 15) return false;
  }
  run->low = low;
  run->single = false;
  const __m128i d = _mm_andnot_si128(none, _mm_sub_epi8(o, _mm_set1_epi8(static_cast<char>(low))));
  const __m256i place = _mm256_cvtepu8_epi16(d);
  run->indexLo = _mm256_unpacklo_epi16(place, _mm256_setzero_si256());
  run->indexHi = _mm256_unpackhi_epi16(place, _mm256_setzero_si256());
  const __m256i seven = _mm256_set1_epi32(7);
  run->upperLo = _mm256_cmpgt_epi32(run->indexLo, seven);
  run->upperHi = _mm256_cmpgt_epi32(run->indexHi, seven);
  run->wide = high - low > 7;
  run->list = t.runOffsets + (2 * low + (run->wide ? 1 : 0)) * t.listLength;
  run->pairs = run->wide ? t.widePairs + low * LineFilterRows::kWidePairs * 16
                         : t.narrowPairs + low * LineFilterRows::kNarrowPairs * 8;
  return true;
}

// The sums of a run (see FindRun) over the 16-bit ring `wide` and the byte
// ring `bytes` at the same place.
inline void RunSums(const RunTables& t, const GroupRun& run, const uint16_t* wide,
                    const uint8_t* bytes, __m256i* lo, __m256i* hi) {
  if (run.wide) {
    RunSums16<true, LineFilterRows::kWidePairs>(t.offset, wide, bytes, run.list, run.pairs,
                                                run.indexLo, run.indexHi, run.upperLo, run.upperHi,
                                                lo, hi);
  } else {
    RunSums16<false, LineFilterRows::kNarrowPairs>(t.offset, wide, bytes, run.list, run.pairs,
                                                   run.indexLo, run.indexHi, run.upperLo,
                                                   run.upperHi, lo, hi);
  }
}

// The sums of one kernel (`single`) or one run from `low` over the rings of a
// group: over the image ring and, for the frame, over the inside ring too.
template <bool Frame>
inline void WindowSums(const LineKernel* kernels, const RunTables& t, const GroupRings& r,
                       const GroupRun& run, __m256i sums[4]) {
  if (run.single) {
    KernelSums16(kernels[run.low], r.wide, r.bytes, &sums[0], &sums[1]);
    if (Frame) KernelSums16(kernels[run.low], r.wideInside, r.inside, &sums[2], &sums[3]);
  } else {
    RunSums(t, run, r.wide, r.bytes, &sums[0], &sums[1]);
    if (Frame) RunSums(t, run, r.wideInside, r.inside, &sums[2], &sums[3]);
  }
}

// Distinct places 0..15 of a window as bits: the place of each lane in
// `in`, 0 bits for the others.
inline unsigned PlaceBits(__m128i place, __m128i in) {
  const __m128i lowBits = _mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m128i highBits = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 64, -128);
  // Lanes outside `in` index with the top bit set: shuffled to 0.
  const __m128i index = _mm_or_si128(place, _mm_xor_si128(in, _mm_set1_epi8(-1)));
  const __m128i lo = _mm_shuffle_epi8(lowBits, index);
  const __m128i hi = _mm_shuffle_epi8(highBits, index);
  // Low eight bytes: the ORs of lo's halves; high eight: those of hi's.
  __m128i v = _mm_or_si128(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
  v = _mm_or_si128(v, _mm_srli_epi64(v, 32));
  v = _mm_or_si128(v, _mm_srli_epi64(v, 16));
  v = _mm_or_si128(v, _mm_srli_epi64(v, 8));
  return (static_cast<unsigned>(_mm_cvtsi128_si32(v)) & 0xFF) |
         (static_cast<unsigned>(_mm_extract_epi8(v, 8)) << 8);
}

inline int BitCount16(unsigned v) {
  v = v - ((v >> 1) & 0x5555);
  v = (v & 0x3333) + ((v >> 2) & 0x3333);
  v = (v + (v >> 4)) & 0x0F0F;
  return static_cast<int>((v + (v >> 8)) & 0x1F);
}

// A group whose orientations spread wider than one run, its lanes `left`
// (bytes 0xFF) taken in windows from the lowest orientation left: that
// orientation's kernel, the run of 8 from it or the run of 16, whichever
// covers the most distinct orientations of the group for its cost (counted in
// instructions, a run of 8 costs about 1.4 kernel evaluations, a run of 16
// about 1.6). Each window's sums are kept for its lanes. Without the run
// tables, one kernel at a time.
template <bool Frame>
void SpreadSums(const LineKernel* kernels, const RunTables& t, const GroupRings& r,
                const GroupOrientations& g, __m128i left, __m256i sums[4]) {
  const __m128i all = _mm_set1_epi8(-1);
  for (;;) {
    if (_mm_movemask_epi8(left) == 0) return;
    GroupRun run;
    run.low = LowestByte(_mm_or_si128(g.bytes, _mm_xor_si128(left, all)));
    const __m128i place = _mm_sub_epi8(g.bytes, _mm_set1_epi8(static_cast<char>(run.low)));
    const __m128i inWide =
        _mm_and_si128(left, _mm_cmpeq_epi8(_mm_min_epu8(place, _mm_set1_epi8(15)), place));
    const unsigned bits = PlaceBits(place, inWide);
    const int wideCount = BitCount16(bits), narrowCount = BitCount16(bits & 0xFF);
    // Costs in tenths of a kernel evaluation.
    constexpr int kNarrowCost = 14, kWideCost = 16, kKernelCost = 10;
    __m128i window;
    run.single = t.runOffsets == nullptr ||
                 (kKernelCost * narrowCount <= kNarrowCost && kKernelCost * wideCount <= kWideCost);
    if (run.single) {
      window = _mm_and_si128(left, _mm_cmpeq_epi8(place, _mm_setzero_si128()));
    } else {
      run.wide = wideCount * kNarrowCost > narrowCount * kWideCost;
      window = run.wide ? inWide
                        : _mm_and_si128(
                              left, _mm_cmpeq_epi8(_mm_min_epu8(place, _mm_set1_epi8(7)), place));
      const __m256i place16 = _mm256_cvtepu8_epi16(place);
      run.indexLo = _mm256_unpacklo_epi16(place16, _mm256_setzero_si256());
      run.indexHi = _mm256_unpackhi_epi16(place16, _mm256_setzero_si256());
      const __m256i seven = _mm256_set1_epi32(7);
      run.upperLo = _mm256_cmpgt_epi32(run.indexLo, seven);
      run.upperHi = _mm256_cmpgt_epi32(run.indexHi, seven);
      run.list = t.runOffsets + (2 * run.low + (run.wide ? 1 : 0)) * t.listLength;
      run.pairs = run.wide ? t.widePairs + run.low * LineFilterRows::kWidePairs * 16
                           : t.narrowPairs + run.low * LineFilterRows::kNarrowPairs * 8;
    }
    __m256i w[4];
    WindowSums<Frame>(kernels, t, r, run, w);
    const __m256i mask16 = _mm256_cvtepi8_epi16(window);
    const __m256i maskLo = _mm256_unpacklo_epi16(mask16, mask16);
    const __m256i maskHi = _mm256_unpackhi_epi16(mask16, mask16);
    sums[0] = _mm256_blendv_epi8(sums[0], w[0], maskLo);
    sums[1] = _mm256_blendv_epi8(sums[1], w[1], maskHi);
    if (Frame) {
      sums[2] = _mm256_blendv_epi8(sums[2], w[2], maskLo);
      sums[3] = _mm256_blendv_epi8(sums[3], w[3], maskHi);
    }
    left = _mm_andnot_si128(window, left);
  }
}

// Sixteen interior pixels, each with its own orientation: one run of offsets
// where the orientations lie close together, else windows of them (see
// SpreadSums); the 32-bit sums are divided together at the end. Lanes
// outside `chosen` (bytes 0xFF where chosen) are filtered with the
// orientation of a chosen lane and are the caller's to discard.
__m128i FilterGroup16(const LineKernel* kernels, const RunTables& tables, const ExactDivisor& total,
                      const GroupRings& r, const uint8_t* orientation, __m128i chosen) {
  GroupOrientations g;
  ReadGroupOrientations(orientation, chosen, &g);
  const __m128i none = _mm_cmpeq_epi8(g.bytes, _mm_set1_epi8(120));
  const unsigned meanLanes = static_cast<unsigned>(_mm_movemask_epi8(none));
  if (meanLanes == 0xFFFF) return MeanGroup16(r.wide, r.stride);
  __m256i sums[4];
  GroupRun run;
  if (tables.runOffsets != nullptr && FindRun(tables, g, none, &run)) {
    RunSums(tables, run, r.wide, r.bytes, &sums[0], &sums[1]);
  } else {
    sums[0] = sums[1] = _mm256_setzero_si256();
    SpreadSums<false>(kernels, tables, r, g, _mm_xor_si128(none, _mm_set1_epi8(-1)), sums);
  }
  // Packing restores the pixel order within each half.
  __m128i result =
      NarrowWords(_mm256_packs_epi32(DivideLanes(sums[0], total), DivideLanes(sums[1], total)));
  if (meanLanes != 0) result = _mm_blendv_epi8(result, MeanGroup16(r.wide, r.stride), none);
  return result;
}

// The 3x3 sums of sixteen pixels of any row over the zero-padded ring (the
// numerators) and over the inside ring (the count of pixels inside).
inline void FrameMeanSums(const GroupRings& r, __m256i* numLo, __m256i* numHi, __m256i* denLo,
                          __m256i* denHi) {
  const __m256i zero = _mm256_setzero_si256();
  __m256i sum = zero, count = zero;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      sum = _mm256_add_epi16(sum, Load16(r.wide + dy * r.stride + dx));
      count = _mm256_add_epi16(count, Load16(r.wideInside + dy * r.stride + dx));
    }
  }
  *numLo = _mm256_unpacklo_epi16(sum, zero), *numHi = _mm256_unpackhi_epi16(sum, zero);
  *denLo = _mm256_unpacklo_epi16(count, zero), *denHi = _mm256_unpackhi_epi16(count, zero);
}

// Sixteen pixels of any row: the kernel sums over the zero-padded ring are
// the numerators, the same sums over the inside ring the weight of the taps
// inside the image, and each pixel is divided by its own weight (at least
// the centre's, and the quotient at most 255). Close orientations take one
// run of offsets over each ring, as in FilterGroup16.
__m128i FrameGroup16(const LineKernel* kernels, const RunTables& tables, const GroupRings& r,
                     const uint8_t* orientation, __m128i chosen) {
  GroupOrientations g;
  ReadGroupOrientations(orientation, chosen, &g);
  const __m256i zero = _mm256_setzero_si256();
  __m256i sums[4] = {zero, zero, zero, zero};  // numerators lo, hi; weights lo, hi
  const __m128i none = _mm_cmpeq_epi8(g.bytes, _mm_set1_epi8(120));
  const unsigned meanLanes = static_cast<unsigned>(_mm_movemask_epi8(none));
  if (meanLanes != 0xFFFF) {
    GroupRun run;
    if (tables.runOffsets != nullptr && FindRun(tables, g, none, &run)) {
      WindowSums<true>(kernels, tables, r, run, sums);
    } else {
      SpreadSums<true>(kernels, tables, r, g, _mm_xor_si128(none, _mm_set1_epi8(-1)), sums);
    }
  }
  if (meanLanes != 0) {
    __m256i nLo, nHi, dLo, dHi;
    FrameMeanSums(r, &nLo, &nHi, &dLo, &dHi);
    sums[0] = PickLanes(g.lo, 120, sums[0], nLo), sums[2] = PickLanes(g.lo, 120, sums[2], dLo);
    sums[1] = PickLanes(g.hi, 120, sums[1], nHi), sums[3] = PickLanes(g.hi, 120, sums[3], dHi);
  }
  return NarrowWords(_mm256_packs_epi32(SmallQuotient(sums[0], sums[2], zero),
                                        SmallQuotient(sums[1], sums[3], zero)));
}

}  // namespace

int LineFilterRows::FilterGroupsAvx2(int x, int end, const uint8_t* orientation, uint8_t* out,
                                     const uint8_t* select) const {
  const bool interiorRow = y_ >= kReach && y_ < height_ - kReach;
  const RunTables tables{halfOffset_, runOffsets_, narrowPairs_, widePairs_, kListLength};
  for (; x + 16 <= end; x += 16) {
    const bool interior = interiorRow && x >= kReach && x + 16 <= width_ - kReach;
    __m128i chosen = _mm_set1_epi8(-1);
    if (select != nullptr) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(select + x));
      chosen = _mm_xor_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), chosen);
      const unsigned lanes = static_cast<unsigned>(_mm_movemask_epi8(chosen));
      // Even one selected pixel is cheaper in the group than on its own.
      if (lanes == 0) continue;
    }
    const GroupRings r{wideCentre_ + x, centre_ + x, wideInsideCentre_ + x, inside_ + x, stride_};
    __m128i* t = reinterpret_cast<__m128i*>(out + x);
    const __m128i value =
        interior ? FilterGroup16(kernels_.data(), tables, kernelTotal_, r, orientation + x, chosen)
                 : FrameGroup16(kernels_.data(), tables, r, orientation + x, chosen);
    _mm_storeu_si128(t, Pick(_mm_loadu_si128(t), value, chosen));
  }
  return x;
}

}  // namespace vamor
