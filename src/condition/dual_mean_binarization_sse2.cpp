// The dual-mean threshold sixteen pixels at a time with SSE2.
#include "condition/condition_kernels.h"
#include "core/simd_sse2.h"

namespace vamor {

// (a + b) / 2 truncated is the rounded-up average less the odd bit of a + b;
// entry >= t on bytes is max(entry, t) == entry.
int DualMeanThresholdSse2(int width, const uint8_t* entry, const uint8_t* small,
                          const uint8_t* large, uint8_t* out) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(small + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(large + x));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(entry + x));
    const __m128i odd = _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1));
    const __m128i t = _mm_sub_epi8(_mm_avg_epu8(a, b), odd);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_cmpeq_epi8(_mm_max_epu8(e, t), e));
  }
  return x;
}

}  // namespace vamor
