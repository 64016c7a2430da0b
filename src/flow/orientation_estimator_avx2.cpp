// The orientation estimator on eight windows at a time with AVX2.
#include "core/simd_avx2.h"
#include "flow/flow_kernels.h"
#include "flow/orientation_estimator.h"

namespace vamor {
namespace {

// Lanes of b where mask is set, of a elsewhere; the masks are whole 32-bit
// lanes, so the blend by each lane's sign bit serves.
inline __m256i Pick(__m256i a, __m256i b, __m256i mask) {
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(mask)));
}

// The high halves of the lanes of s times `multiplier`, lane by lane.
inline __m256i MultiplyHigh(__m256i s, uint32_t multiplier) {
  const __m256i m = _mm256_set1_epi32(static_cast<int32_t>(multiplier));
  const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(s, m), 32);
  const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(s, 32), m);
  return _mm256_blend_epi32(even, odd, 0xAA);
}

// floor(n / d) lane by lane for 0 <= n < 2^31 and 1 <= d < 2^30 where the
// quotient is below 256 (other lanes get some value). The approximate
// reciprocal is within 1.5 * 2^-12 of 1 / d on every processor, so n times it
// is within 0.1 of n / d; half a unit more truncates to the quotient or one
// above it, and a negative remainder n - q * d (computed modulo 2^32: it lies
// in [-d, d)) marks the second case.
inline __m256i BoundedQuotient(__m256i n, __m256i d) {
  const __m256 q =
      _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(n), _mm256_rcp_ps(_mm256_cvtepi32_ps(d))),
                    _mm256_set1_ps(0.5f));
  const __m256i quotient = _mm256_cvttps_epi32(q);
  const __m256i rest = _mm256_sub_epi32(n, _mm256_mullo_epi32(quotient, d));
  return _mm256_add_epi32(quotient, _mm256_srai_epi32(rest, 31));
}

// Eight 32-bit lanes 0..255 holding windows 0, 2, 4, 6, 1, 3, 5, 7 stored
// as the bytes of windows 0..7.
inline void StoreSpread(__m256i v, uint8_t* out) {
  const __m256i words = _mm256_packs_epi32(v, v);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const __m128i inOrder =
      _mm_unpacklo_epi8(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), inOrder);
}
// What the disorder of eight windows needs from their orientation estimate,
// in the lanes of the group: the weight 15 - |delta| of the correction, the
// smaller bound and the value across its direction. Windows whose disorder
// is 255 whatever follows (no orientation, flat) get weight 0 and equal
// bounds, which give 255 or, for bounds of 0, the p' = 0 case, also 255.
struct PendingDisorder {
  __m256i weight, low, p;
};

// The rule of orientation_estimator.h on the eight windows from sums, in the
// same 32-bit integers: the same sector choice with its ties, and the
// quotient |delta| <= 15 by BoundedQuotient. The orientations are stored;
// with `pending`, what their disorder needs is kept there.
//
// The chosen sector is a rotation of the quad (h, f, v, r): with the
// directions in that cyclic order, the sector of least pair sum bounds lo and
// up and has loCross just before and upCross just after them. The pair sums'
// differences are signs of h - v and f - r alone, so two steps find it: a
// half turn where h < v (the sectors at 105 and 15), then a quarter turn
// where f > r (the later sector of the two left). After them the values
// stand as lo = f, up = v, loCross = h, upCross = r. Only four values and
// the centre stay live across the choice instead of every candidate, which
// matters where there are eight vector registers (32-bit x86).
inline void EstimateGroupOrientation(const NarrowDirectionalSums* sums, uint8_t* orientation,
                                     __m256i flat, PendingDisorder* pending) {
  const __m256i zero = _mm256_setzero_si256();
  // Eight (h, f, v, r) quads into one vector per direction, two quads per
  // load: the lanes hold windows 0, 2, 4, 6, 1, 3, 5, 7 (see StoreSpread).
  // The diagonal values are scaled on the way: the products of the f and r
  // values of two quads at a time, whose high halves the last step picks.
  const float* q = reinterpret_cast<const float*>(sums);
  const __m256 a0 = _mm256_loadu_ps(q), a1 = _mm256_loadu_ps(q + 8);
  const __m256 a2 = _mm256_loadu_ps(q + 16), a3 = _mm256_loadu_ps(q + 24);
  constexpr int kEven = _MM_SHUFFLE(2, 0, 2, 0), kOdd = _MM_SHUFFLE(3, 1, 3, 1);
  const __m256 hv01 = _mm256_shuffle_ps(a0, a1, kEven), hv23 = _mm256_shuffle_ps(a2, a3, kEven);
  const __m256i fr01 = _mm256_castps_si256(_mm256_shuffle_ps(a0, a1, kOdd));
  const __m256i fr23 = _mm256_castps_si256(_mm256_shuffle_ps(a2, a3, kOdd));
  const __m256i m = _mm256_set1_epi32(static_cast<int32_t>(kDiagonalScaleMultiplier));
  auto highHalves = [](__m256i a, __m256i b) {
    return _mm256_castps_si256(
        _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), kOdd));
  };
  __m256i vh = _mm256_castps_si256(_mm256_shuffle_ps(hv01, hv23, kEven));
  __m256i vv = _mm256_castps_si256(_mm256_shuffle_ps(hv01, hv23, kOdd));
  __m256i vf = highHalves(_mm256_mul_epu32(fr01, m), _mm256_mul_epu32(fr23, m));
  __m256i vr = highHalves(_mm256_mul_epu32(_mm256_srli_epi64(fr01, 32), m),
                          _mm256_mul_epu32(_mm256_srli_epi64(fr23, 32), m));

  // The largest value and the spread do not depend on the turns below;
  // taken first, the quotient's divisor is ready while they are made.
  const __m256i vmax = _mm256_max_epi32(_mm256_max_epi32(vh, vf), _mm256_max_epi32(vv, vr));
  const __m256i spread =
      _mm256_sub_epi32(_mm256_slli_epi32(vmax, 2),
                       _mm256_add_epi32(_mm256_add_epi32(vh, vf), _mm256_add_epi32(vv, vr)));
  // All four values equal: no orientation (the quotient is meaningless there).
  const __m256i none = _mm256_cmpeq_epi32(spread, zero);

  // Half turn where h < v: a tie stays with the sectors at 45 and 75.
  const __m256i half = _mm256_cmpgt_epi32(vv, vh);
  __m256i centre =
      _mm256_add_epi32(_mm256_set1_epi32(45), _mm256_and_si256(half, _mm256_set1_epi32(60)));
  __m256i turned = Pick(vh, vv, half);
  vv = Pick(vv, vh, half), vh = turned;
  turned = Pick(vf, vr, half);
  vr = Pick(vr, vf, half), vf = turned;
  // Quarter turn where f > r, strictly: a tie keeps the earlier sector.
  const __m256i quarter = _mm256_cmpgt_epi32(vf, vr);
  centre = _mm256_add_epi32(centre, _mm256_and_si256(quarter, _mm256_set1_epi32(30)));
  turned = Pick(vh, vf, quarter);
  vf = Pick(vf, vv, quarter), vv = Pick(vv, vr, quarter);
  vr = Pick(vr, vh, quarter), vh = turned;
  // From here on lo = vf, up = vv, loCross = vh, upCross = vr; what the rest
  // needs of them is taken at once, so that they are no longer live.
  const __m256i cross = _mm256_sub_epi32(vh, vr);
  const __m256i sum = _mm256_add_epi32(_mm256_add_epi32(cross, _mm256_add_epi32(cross, cross)),
                                       _mm256_sub_epi32(vf, vv));
  // The smaller bound and the value across its direction, for the disorder.
  const __m256i low = _mm256_min_epi32(vf, vv);
  const __m256i across = Pick(vr, vh, _mm256_cmpgt_epi32(vf, vv));
  const __m256i num = _mm256_sub_epi32(_mm256_slli_epi32(sum, 4), sum);  // 15 * sum
  // |num| / spread is at most 15 (the sector choice bounds it).
  const __m256i quotient =
      BoundedQuotient(_mm256_abs_epi32(num), _mm256_max_epi32(spread, _mm256_set1_epi32(1)));
  if (pending != nullptr) {
    // Disorder 255 without an orientation and for flat windows.
    const __m256i unmeasured = _mm256_or_si256(
        none, _mm256_xor_si256(_mm256_cmpgt_epi32(vmax, flat), _mm256_set1_epi32(-1)));
    pending->weight =
        _mm256_andnot_si256(unmeasured, _mm256_sub_epi32(_mm256_set1_epi32(15), quotient));
    pending->low = low;
    pending->p = Pick(across, low, unmeasured);
  }
  const __m256i delta = _mm256_sign_epi32(quotient, num);
  // Centres run 45, 75, 105 and 135 for 15: 120 and more wrap to 0.
  // Below 120, o - 120 is above 2^31 as an unsigned value.
  __m256i o = _mm256_add_epi32(centre, delta);
  o = _mm256_min_epu32(o, _mm256_sub_epi32(o, _mm256_set1_epi32(120)));
  StoreSpread(Pick(o, _mm256_set1_epi32(127), none), orientation);
}

// The disorder bytes of a group from what its orientation estimate kept.
inline void StoreGroupDisorder(const PendingDisorder& d, uint8_t* disorder) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i k = MultiplyHigh(_mm256_mullo_epi32(d.weight, _mm256_sub_epi32(d.p, d.low)),
                                 kThirtiethMultiplier);
  const __m256i mc = _mm256_max_epi32(_mm256_sub_epi32(d.low, k), zero);
  const __m256i pc = _mm256_add_epi32(d.p, k);
  const __m256i scaled = _mm256_sub_epi32(_mm256_slli_epi32(mc, 8), mc);
  const __m256i divisor = _mm256_max_epi32(pc, _mm256_set1_epi32(1));
  // 255 for p' = 0.
  StoreSpread(
      Pick(BoundedQuotient(scaled, divisor), _mm256_set1_epi32(255), _mm256_cmpeq_epi32(pc, zero)),
      disorder);
}

}  // namespace

// Every window of the row when there are at least eight: a row that does not
// end a group of eight estimates its last eight windows, some of them again.
// With disorder, a few groups at a time get their orientations first and
// then their disorder: each step's chain of dependent quotients is shorter,
// so more groups overlap, and fewer vectors are live at once.
int EstimateWindowRowAvx2(int n, const NarrowDirectionalSums* sums, uint8_t* orientation,
                          uint8_t* disorder, int32_t flat) {
  if (n < 8) return 0;
  const __m256i limit = _mm256_set1_epi32(flat);
  auto groupAt = [n](int i) { return 8 * i < n - 8 ? 8 * i : n - 8; };
  const int groups = (n + 7) / 8;
  if (disorder == nullptr) {
    for (int i = 0; i < groups; ++i) {
      const int x = groupAt(i);
      EstimateGroupOrientation(sums + x, orientation + x, limit, nullptr);
    }
    return n;
  }
  constexpr int kBatch = 8;
  PendingDisorder pending[kBatch];
  for (int first = 0; first < groups; first += kBatch) {
    const int count = groups - first < kBatch ? groups - first : kBatch;
    for (int j = 0; j < count; ++j) {
      const int x = groupAt(first + j);
      EstimateGroupOrientation(sums + x, orientation + x, limit, &pending[j]);
    }
    for (int j = 0; j < count; ++j) StoreGroupDisorder(pending[j], disorder + groupAt(first + j));
  }
  return n;
}

}  // namespace vamor
