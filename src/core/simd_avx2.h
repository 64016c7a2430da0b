// Helpers shared by the AVX2 kernels (*_avx2.cpp only, compiled for AVX2).
// They have internal linkage, so no copy compiled for AVX2 can stand in for
// a plain one.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "core/exact_divisor.h"
#include "core/simd_sse2.h"

namespace vamor {
namespace {

// DivisorLanes and DivideLanes for eight lanes.
struct DivisorLanes8 {
  __m256i multiplier;
  __m128i shift;
  explicit DivisorLanes8(const ExactDivisor& d)
      : multiplier(_mm256_set1_epi32(static_cast<int32_t>(d.multiplier()))),
        shift(_mm_cvtsi32_si128(d.shift())) {}
};
inline __m256i DivideLanes(__m256i n, const DivisorLanes8& d) {
  const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(n, d.multiplier), d.shift);
  const __m256i odd =
      _mm256_srl_epi64(_mm256_mul_epu32(_mm256_srli_epi64(n, 32), d.multiplier), d.shift);
  return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}
inline __m256i DivideLanes(__m256i n, const ExactDivisor& d) {
  return DivideLanes(n, DivisorLanes8(d));
}

// floor(n / d) lane by lane for 0 <= n < 2^31 and 1 <= d < 2^30, exact,
// where the quotient is below 256 (lanes in `skip` may hold anything). A
// single-precision quotient is within 256 * 2^-22 of the true one, so its
// integer part is off by at most one, which the remainder n - q * d then
// corrects (computed modulo 2^32: the true remainder lies in (-d, 2d)).
// Should a lane outside `skip` reach 256, all go through double precision.
inline __m256i SmallQuotient(__m256i n, __m256i d, __m256i skip) {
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

// Eight 32-bit lanes 0..255 stored as eight bytes.
inline void StoreLaneBytes(__m256i v, uint8_t* out) {
  const __m256i words = _mm256_packs_epi32(v, v);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const uint32_t lo = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 0));
  const uint32_t hi = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
  std::memcpy(out, &lo, 4);
  std::memcpy(out + 4, &hi, 4);
}

}  // namespace
}  // namespace vamor
