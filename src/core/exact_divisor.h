// Division by a divisor fixed in advance through one multiplication and one
// shift, for the per-pixel means and ratios whose divisors come from a small
// set (window spans, pixel counts) known before the pixels are visited.
#pragma once

#include <cstdint>

#include "core/simd.h"

namespace vamor {

// The mean of a full 3x3 window in 16-bit lanes, where no 64-bit product is
// at hand: floor(n / 9) = (n * kNinthMultiplier) >> 16 for every n below
// 2^15 (nine bytes sum to at most 2295). As 9 * 7282 = 2^16 + 2, the product
// over 2^16 is n / 9 + 2n / (9 * 2^16), which exceeds n / 9 by less than 1/9
// for n < 2^15: too little to pass the next integer, since the fraction of
// n / 9 is at most 8/9.
constexpr int kNinthMultiplier = 7282;

// floor(n / d) for a divisor 1 <= d < 2^32 and every dividend 0 <= n < 2^31.
// With L = ceil(log2 d), s = 31 + L and m = floor(2^s / d) + 1, the product
// n * m / 2^s exceeds n / d by less than n / 2^s < 2^-L <= 1 / d, too little
// to reach the next integer; n * m stays below 2^64.
class ExactDivisor {
 public:
  ExactDivisor() = default;  // divides by 1
  explicit ExactDivisor(uint32_t d) {
    int l = 0;
    while (l < 32 && (uint64_t{1} << l) < d) ++l;
    shift_ = 31 + l;
    multiplier_ = (uint64_t{1} << shift_) / d + 1;
  }
  uint32_t Divide(uint32_t n) const {
    return static_cast<uint32_t>((static_cast<uint64_t>(n) * multiplier_) >> shift_);
  }
  // For the vector forms of Divide (DivideLanes).
  uint64_t multiplier() const { return multiplier_; }
  int shift() const { return shift_; }

 private:
  uint64_t multiplier_ = (uint64_t{1} << 31) + 1;
  int shift_ = 31;
};

#ifdef VAMOR_SSE2
// Divide of four 32-bit lanes, each 0 <= n < 2^31 (the multiplier of every
// divisor fits 32 bits).
inline __m128i DivideLanes(__m128i n, const ExactDivisor& d) {
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(d.multiplier()));
  const __m128i shift = _mm_cvtsi32_si128(d.shift());
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(n, m), shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), m), shift);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}
#endif

#ifdef VAMOR_AVX2_DISPATCH
// The same for eight lanes.
VAMOR_TARGET_AVX2 inline __m256i DivideLanes(__m256i n, const ExactDivisor& d) {
  const __m256i m = _mm256_set1_epi32(static_cast<int32_t>(d.multiplier()));
  const __m128i shift = _mm_cvtsi32_si128(d.shift());
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(n, m), shift);
  const __m256i odd = _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), m), shift);
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// floor(n / d) lane by lane for 0 <= n < 2^31 and 1 <= d < 2^30, exact,
// where the quotient is below 256 (lanes in `skip` may hold anything). A
// single-precision quotient is within 256 * 2^-22 of the true one, so its
// integer part is off by at most one, which the remainder n - q * d then
// corrects (computed modulo 2^32: the true remainder lies in (-d, 2d)).
// Should a lane outside `skip` reach 256, all go through double precision.
VAMOR_TARGET_AVX2 inline __m256i SmallQuotient(__m256i n, __m256i d, __m256i skip) {
  const __m256 q = _mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(d));
  const __m256i large = _mm256_castps_si256(_mm256_cmp_ps(q, _mm256_set1_ps(255.5f), _CMP_GE_OQ));
  if (!_mm256_testz_si256(_mm256_andnot_si256(skip, large), large)) {
    const __m128i lo =
        _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(n)),
                                          _mm256_cvtepi32_pd(_mm256_castsi256_si128(d))));
    const __m128i hi =
        _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1)),
                                          _mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1))));
    return _mm256_setr_m128i(lo, hi);
  }
  __m256i quotient = _mm256_cvttps_epi32(q);
  const __m256i rest = _mm256_sub_epi32(n, _mm256_mullo_epi32(quotient, d));
  // -1 where the remainder is negative, +1 where it reaches d.
  quotient = _mm256_add_epi32(quotient, _mm256_cmpgt_epi32(_mm256_setzero_si256(), rest));
  quotient = _mm256_sub_epi32(quotient,
                              _mm256_cmpgt_epi32(rest, _mm256_sub_epi32(d, _mm256_set1_epi32(1))));
  return quotient;
}
#endif

}  // namespace vamor
