// Helpers shared by the SSE2 kernels (*_sse2.cpp and *_avx2.cpp only). They
// have internal linkage, so no copy compiled in one kernel file can stand in
// for another's.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "core/exact_divisor.h"

namespace vamor {
namespace {

// ExactDivisor::Divide of four 32-bit lanes, each 0 <= n < 2^31 (the
// multiplier of every divisor fits 32 bits).
inline __m128i DivideLanes(__m128i n, const ExactDivisor& d) {
  const __m128i m = _mm_set1_epi32(static_cast<int32_t>(d.multiplier()));
  const __m128i shift = _mm_cvtsi32_si128(d.shift());
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(n, m), shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), m), shift);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}

// b where mask is set, a elsewhere.
inline __m128i Pick(__m128i a, __m128i b, __m128i mask) {
  return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b));
}

// Index of the lowest set bit of v != 0 (bit masks of vector compares).
inline int LowestSetBit(unsigned v) {
  return __builtin_ctz(v);
}

}  // namespace
}  // namespace vamor
