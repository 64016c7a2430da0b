// The edge density quotients four pixels at a time with SSE2.
#include <cstring>

#include "condition/condition_kernels.h"
#include "core/simd_sse2.h"

namespace vamor {

// Double division of two lanes per step, share * factor (at most 25500) in
// 16-bit lanes, then the exact division by 100.
int EdgeDensityRowSse2(int width, const int32_t* counted, const int32_t* edges, const uint8_t* m,
                       const int32_t* factor, uint8_t* out, int x) {
  const ExactDivisor hundred(100);
  const __m128i one = _mm_set1_epi32(1);
  const __m128d scale = _mm_set1_pd(255.0);
  for (; x + 4 <= width; x += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counted + x));
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(edges + x));
    const __m128i positive = _mm_cmpgt_epi32(c, _mm_setzero_si128());
    const __m128i f = _mm_or_si128(_mm_and_si128(positive, c), _mm_andnot_si128(positive, one));
    const __m128d lo = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(e), scale), _mm_cvtepi32_pd(f));
    const __m128d hi = _mm_div_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_shuffle_epi32(e, 0xEE)), scale),
                                  _mm_cvtepi32_pd(_mm_shuffle_epi32(f, 0xEE)));
    const __m128i share = _mm_unpacklo_epi64(_mm_cvttpd_epi32(lo), _mm_cvttpd_epi32(hi));
    const __m128i k = _mm_setr_epi32(factor[m[x] & 127], factor[m[x + 1] & 127],
                                     factor[m[x + 2] & 127], factor[m[x + 3] & 127]);
    const __m128i q = DivideLanes(_mm_mullo_epi16(share, k), hundred);
    const __m128i words = _mm_packs_epi32(q, q);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + x, &bytes, sizeof bytes);
  }
  return x;
}

}  // namespace vamor
