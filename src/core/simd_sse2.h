// Helpers shared by the SSE2 kernels (*_sse2.cpp and *_avx2.cpp only). They
// have internal linkage, so no copy compiled in one kernel file can stand in
// for another's.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "core/exact_divisor.h"

namespace vamor {
namespace {

// An ExactDivisor's multiplier and shift in vector registers, formed once
// before a loop (stores through byte pointers in the loop would otherwise
// make the compiler read the divisor again for every group).
struct DivisorLanes {
  __m128i multiplier;
  __m128i shift;
  explicit DivisorLanes(const ExactDivisor& d)
      : multiplier(_mm_set1_epi32(static_cast<int32_t>(d.multiplier()))),
        shift(_mm_cvtsi32_si128(d.shift())) {}
};

// ExactDivisor::Divide of four 32-bit lanes, each 0 <= n < 2^31 (the
// multiplier of every divisor fits 32 bits).
inline __m128i DivideLanes(__m128i n, const DivisorLanes& d) {
  const __m128i even = _mm_srl_epi64(_mm_mul_epu32(n, d.multiplier), d.shift);
  const __m128i odd = _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(n, 32), d.multiplier), d.shift);
  return _mm_or_si128(even, _mm_slli_epi64(odd, 32));
}
inline __m128i DivideLanes(__m128i n, const ExactDivisor& d) {
  return DivideLanes(n, DivisorLanes(d));
}

// b where mask is set, a elsewhere.
inline __m128i Pick(__m128i a, __m128i b, __m128i mask) {
  return _mm_or_si128(_mm_andnot_si128(mask, a), _mm_and_si128(mask, b));
}

// Lanes 0 .. m - 1 set, for any m (below 0 as 0, above 16 as 16).
inline __m128i LanesBelow(int m) {
  static const uint8_t kHead[32] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                    255, 255, 255, 255, 255, 0,   0,   0,   0,   0,   0,
                                    0,   0,   0,   0,   0,   0,   0,   0,   0,   0};
  m = m < 0 ? 0 : (m > 16 ? 16 : m);
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kHead + 16 - m));
}

// Sum of the sixteen bytes of v.
inline int64_t ByteSum(__m128i v) {
  const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}

// Index of the lowest set bit of v != 0 (bit masks of vector compares).
inline int LowestSetBit(unsigned v) {
  return __builtin_ctz(v);
}

}  // namespace
}  // namespace vamor
