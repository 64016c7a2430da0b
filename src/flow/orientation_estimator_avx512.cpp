// The orientation estimator on sixteen windows at a time with AVX-512: the
// steps of the AVX2 form (orientation_estimator_avx2.cpp) on twice the
// lanes, with mask registers for its choices, and masked loads and stores
// for the windows after the last whole group.
#include <cstdint>

#include "core/simd_avx512.h"
#include "flow/flow_kernels.h"
#include "flow/orientation_estimator.h"

namespace vamor {
namespace {

// The high halves of the lanes of s times `multiplier`, lane by lane.
inline __m512i MultiplyHigh(__m512i s, uint32_t multiplier) {
  const __m512i m = _mm512_set1_epi32(static_cast<int32_t>(multiplier));
  const __m512i even = _mm512_srli_epi64(_mm512_mul_epu32(s, m), 32);
  const __m512i odd = _mm512_mul_epu32(_mm512_srli_epi64(s, 32), m);
  return _mm512_mask_blend_epi32(0xAAAA, even, odd);
}

// floor(n / d) lane by lane for 0 <= n < 2^31 and 1 <= d < 2^30 where the
// quotient is below 256 (other lanes get some value). The approximate
// reciprocal is within 2^-14 of 1 / d, so n times it is within 0.03 of
// n / d; half a unit more truncates to the quotient or one above it, and a
// negative remainder n - q * d (computed modulo 2^32: it lies in [-d, d))
// marks the second case.
inline __m512i BoundedQuotient(__m512i n, __m512i d) {
  const __m512 q =
      _mm512_add_ps(_mm512_mul_ps(_mm512_cvtepi32_ps(n), _mm512_rcp14_ps(_mm512_cvtepi32_ps(d))),
                    _mm512_set1_ps(0.5f));
  const __m512i quotient = _mm512_cvttps_epi32(q);
  const __m512i rest = _mm512_sub_epi32(n, _mm512_mullo_epi32(quotient, d));
  return _mm512_add_epi32(quotient, _mm512_srai_epi32(rest, 31));
}

// The lanes hold the windows transposed in fours: lane 4k + j holds window
// 4j + k (see EstimateGroupOrientation). The transposition is its own
// inverse, so one permutation puts them back in order; the bytes of the
// windows in `live` are stored (narrowed in a register first: the narrowing
// store to memory is several times slower).
inline void StoreWindows(__m512i v, __mmask16 live, uint8_t* out) {
  const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_permutexvar_epi32(order, v));
  if (live == 0xFFFF) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
  } else {
    _mm_mask_storeu_epi8(out, live, bytes);
  }
}

// What the disorder of sixteen windows needs from their orientation
// estimate, as in the AVX2 form: the weight 15 - |delta| of the correction,
// the smaller bound and the value across its direction, with weight 0 and
// equal bounds for windows whose disorder is 255 whatever follows.
struct PendingDisorder {
  __m512i weight, low, p;
};

// The rule of orientation_estimator.h on the sixteen windows from sums, in
// the same 32-bit integers and by the same two turns of the quad (h, f, v, r)
// as the AVX2 form. `quads` holds, for each of the four loads of four
// windows, the mask of its 32-bit values to read; values left out read as 0,
// and the windows of those lanes are not stored.
inline void EstimateGroupOrientation(const NarrowDirectionalSums* sums, const __mmask16* quads,
                                     __mmask16 live, uint8_t* orientation, __m512i flat,
                                     PendingDisorder* pending) {
  const __m512i zero = _mm512_setzero_si512();
  // Sixteen (h, f, v, r) quads into one vector per direction, four quads per
  // load; after the two shuffles lane 4k + j holds window 4j + k. The
  // diagonal values are scaled on the way: the products of the f and r
  // values of two quads at a time, whose high halves the last step picks.
  const float* q = reinterpret_cast<const float*>(sums);
  const __m512 a0 = _mm512_maskz_loadu_ps(quads[0], q);
  const __m512 a1 = _mm512_maskz_loadu_ps(quads[1], q + 16);
  const __m512 a2 = _mm512_maskz_loadu_ps(quads[2], q + 32);
  const __m512 a3 = _mm512_maskz_loadu_ps(quads[3], q + 48);
  constexpr int kEven = _MM_SHUFFLE(2, 0, 2, 0), kOdd = _MM_SHUFFLE(3, 1, 3, 1);
  const __m512 hv01 = _mm512_shuffle_ps(a0, a1, kEven), hv23 = _mm512_shuffle_ps(a2, a3, kEven);
  const __m512i fr01 = _mm512_castps_si512(_mm512_shuffle_ps(a0, a1, kOdd));
  const __m512i fr23 = _mm512_castps_si512(_mm512_shuffle_ps(a2, a3, kOdd));
  const __m512i m = _mm512_set1_epi32(static_cast<int32_t>(kDiagonalScaleMultiplier));
  auto highHalves = [](__m512i a, __m512i b) {
    return _mm512_castps_si512(
        _mm512_shuffle_ps(_mm512_castsi512_ps(a), _mm512_castsi512_ps(b), kOdd));
  };
  __m512i vh = _mm512_castps_si512(_mm512_shuffle_ps(hv01, hv23, kEven));
  __m512i vv = _mm512_castps_si512(_mm512_shuffle_ps(hv01, hv23, kOdd));
  __m512i vf = highHalves(_mm512_mul_epu32(fr01, m), _mm512_mul_epu32(fr23, m));
  __m512i vr = highHalves(_mm512_mul_epu32(_mm512_srli_epi64(fr01, 32), m),
                          _mm512_mul_epu32(_mm512_srli_epi64(fr23, 32), m));

  const __m512i vmax = _mm512_max_epi32(_mm512_max_epi32(vh, vf), _mm512_max_epi32(vv, vr));
  const __m512i spread =
      _mm512_sub_epi32(_mm512_slli_epi32(vmax, 2),
                       _mm512_add_epi32(_mm512_add_epi32(vh, vf), _mm512_add_epi32(vv, vr)));
  // All four values equal: no orientation (the quotient is meaningless there).
  const __mmask16 none = _mm512_cmpeq_epi32_mask(spread, zero);

  // Half turn where h < v: a tie stays with the sectors at 45 and 75.
  const __mmask16 half = _mm512_cmpgt_epi32_mask(vv, vh);
  __m512i centre = _mm512_mask_blend_epi32(half, _mm512_set1_epi32(45), _mm512_set1_epi32(105));
  __m512i turned = _mm512_mask_blend_epi32(half, vh, vv);
  vv = _mm512_mask_blend_epi32(half, vv, vh), vh = turned;
  turned = _mm512_mask_blend_epi32(half, vf, vr);
  vr = _mm512_mask_blend_epi32(half, vr, vf), vf = turned;
  // Quarter turn where f > r, strictly: a tie keeps the earlier sector.
  const __mmask16 quarter = _mm512_cmpgt_epi32_mask(vf, vr);
  centre = _mm512_mask_add_epi32(centre, quarter, centre, _mm512_set1_epi32(30));
  turned = _mm512_mask_blend_epi32(quarter, vh, vf);
  vf = _mm512_mask_blend_epi32(quarter, vf, vv), vv = _mm512_mask_blend_epi32(quarter, vv, vr);
  vr = _mm512_mask_blend_epi32(quarter, vr, vh), vh = turned;
  // From here on lo = vf, up = vv, loCross = vh, upCross = vr.
  const __m512i cross = _mm512_sub_epi32(vh, vr);
  const __m512i sum = _mm512_add_epi32(_mm512_add_epi32(cross, _mm512_add_epi32(cross, cross)),
                                       _mm512_sub_epi32(vf, vv));
  const __m512i low = _mm512_min_epi32(vf, vv);
  const __m512i across = _mm512_mask_blend_epi32(_mm512_cmpgt_epi32_mask(vf, vv), vr, vh);
  const __m512i num = _mm512_sub_epi32(_mm512_slli_epi32(sum, 4), sum);  // 15 * sum
  // |num| / spread is at most 15 (the sector choice bounds it).
  const __m512i quotient =
      BoundedQuotient(_mm512_abs_epi32(num), _mm512_max_epi32(spread, _mm512_set1_epi32(1)));
  if (pending != nullptr) {
    // Disorder 255 without an orientation and for flat windows.
    const __mmask16 unmeasured = _kor_mask16(none, _mm512_cmple_epi32_mask(vmax, flat));
    pending->weight =
        _mm512_maskz_sub_epi32(_knot_mask16(unmeasured), _mm512_set1_epi32(15), quotient);
    pending->low = low;
    pending->p = _mm512_mask_blend_epi32(unmeasured, across, low);
  }
  // delta takes the sign of num.
  const __m512i delta =
      _mm512_mask_sub_epi32(quotient, _mm512_cmplt_epi32_mask(num, zero), zero, quotient);
  // Centres run 45, 75, 105 and 135 for 15: 120 and more wrap to 0.
  // Below 120, o - 120 is above 2^31 as an unsigned value.
  __m512i o = _mm512_add_epi32(centre, delta);
  o = _mm512_min_epu32(o, _mm512_sub_epi32(o, _mm512_set1_epi32(120)));
  StoreWindows(_mm512_mask_blend_epi32(none, o, _mm512_set1_epi32(127)), live, orientation);
}

// The disorder bytes of a group from what its orientation estimate kept.
inline void StoreGroupDisorder(const PendingDisorder& d, __mmask16 live, uint8_t* disorder) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i k = MultiplyHigh(_mm512_mullo_epi32(d.weight, _mm512_sub_epi32(d.p, d.low)),
                                 kThirtiethMultiplier);
  const __m512i mc = _mm512_max_epi32(_mm512_sub_epi32(d.low, k), zero);
  const __m512i pc = _mm512_add_epi32(d.p, k);
  const __m512i scaled = _mm512_sub_epi32(_mm512_slli_epi32(mc, 8), mc);
  const __m512i divisor = _mm512_max_epi32(pc, _mm512_set1_epi32(1));
  // 255 for p' = 0.
  StoreWindows(_mm512_mask_blend_epi32(_mm512_cmpeq_epi32_mask(pc, zero),
                                       BoundedQuotient(scaled, divisor), _mm512_set1_epi32(255)),
               live, disorder);
}

// The masks of the group of windows x .. x + 15 when only `count` of them
// (1..16) are in the row: the windows to store, and the 32-bit values of
// each load of four windows to read.
struct GroupMasks {
  __mmask16 live;
  __mmask16 quads[4];
  explicit GroupMasks(int count) : live(static_cast<__mmask16>((1u << count) - 1)) {
    for (int i = 0; i < 4; ++i) {
      const int values = 4 * count - 16 * i;
      quads[i] = static_cast<__mmask16>(values <= 0    ? 0u
                                        : values >= 16 ? 0xFFFFu
                                                       : (1u << values) - 1);
    }
  }
};

}  // namespace

// Every window of the row: whole groups of sixteen, then one group that
// reads and writes only the windows left. With disorder, sixteen groups at a
// time (256 windows) get their orientations first and then their disorder,
// as in the AVX2 form: two short loops, each with its chains of quotients
// overlapping, measured 5 % faster than batches of four and no slower than
// batches of 32.
int EstimateWindowRowAvx512(int n, const NarrowDirectionalSums* sums, uint8_t* orientation,
                            uint8_t* disorder, int32_t flat) {
  if (n <= 0) return 0;
  const __m512i limit = _mm512_set1_epi32(flat);
  const GroupMasks whole(16);
  const GroupMasks last(n % 16 == 0 ? 16 : n % 16);
  const int groups = (n + 15) / 16;
  auto masksOf = [&](int i) -> const GroupMasks& { return i == groups - 1 ? last : whole; };
  if (disorder == nullptr) {
    for (int i = 0; i < groups; ++i) {
      const GroupMasks& g = masksOf(i);
      EstimateGroupOrientation(sums + 16 * i, g.quads, g.live, orientation + 16 * i, limit,
                               nullptr);
    }
    return n;
  }
  constexpr int kBatch = 16;
  PendingDisorder pending[kBatch];
  for (int first = 0; first < groups; first += kBatch) {
    const int count = groups - first < kBatch ? groups - first : kBatch;
    for (int j = 0; j < count; ++j) {
      const int i = first + j;
      const GroupMasks& g = masksOf(i);
      EstimateGroupOrientation(sums + 16 * i, g.quads, g.live, orientation + 16 * i, limit,
                               &pending[j]);
    }
    for (int j = 0; j < count; ++j) {
      const int i = first + j;
      StoreGroupDisorder(pending[j], masksOf(i).live, disorder + 16 * i);
    }
  }
  return n;
}

}  // namespace vamor
