// The box window's means four and eight columns at a time with SSE2.
#include <cstring>

#include "core/box_window.h"
#include "core/simd_sse2.h"

namespace vamor {

int BorderMeansSse2(const BoxWindowRow<int32_t>& row, int x, int end, uint8_t* out) {
  const __m128i shift = _mm_cvtsi32_si128(row.columnShift);
  const DivisorLanes rowDivisor(row.rowDivisor);
  const int32_t* sum = row.sum;
  const uint32_t* multiplier = row.columnMultiplier;
  for (; x + 4 <= end; x += 4) {
    const __m128i q =
        DivideLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + x)), rowDivisor);
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(multiplier + x));
    const __m128i even = _mm_srl_epi64(_mm_mul_epu32(q, m), shift);
    const __m128i odd =
        _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(q, 32), _mm_srli_epi64(m, 32)), shift);
    const __m128i mean = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    const __m128i words = _mm_packs_epi32(mean, mean);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + x, &bytes, sizeof bytes);
  }
  return x;
}

int InteriorMeansSse2(const BoxWindowRow<int32_t>& row, int x, uint8_t* out) {
  const DivisorLanes divisor(row.interiorDivisor);
  const int32_t* sum = row.sum;
  const int end = row.interiorEnd;
  for (; x + 8 <= end; x += 8) {
    const __m128i* s = reinterpret_cast<const __m128i*>(sum + x);
    const __m128i words = _mm_packs_epi32(DivideLanes(_mm_loadu_si128(s), divisor),
                                          DivideLanes(_mm_loadu_si128(s + 1), divisor));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
  }
  return x;
}

}  // namespace vamor
