// The edge density quotients eight pixels at a time with AVX2.
#include "condition/condition_kernels.h"
#include "core/simd_avx2.h"

namespace vamor {

// E * 255 / F by SmallQuotient (E is at most F, so each is at most 255), the
// factor gathered by orientation, share * factor (at most 25500) divided by
// 100.
int EdgeDensityRowAvx2(int width, const int32_t* counted, const int32_t* edges, const uint8_t* m,
                       const int32_t* factor, uint8_t* out, int x) {
  const ExactDivisor hundred(100);
  const __m256i zero = _mm256_setzero_si256();
  for (; x + 8 <= width; x += 8) {
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counted + x));
    const __m256i e = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(edges + x));
    const __m256i share = SmallQuotient(_mm256_sub_epi32(_mm256_slli_epi32(e, 8), e),
                                        _mm256_max_epi32(c, _mm256_set1_epi32(1)), zero);
    const __m256i orientation = _mm256_and_si256(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + x))),
        _mm256_set1_epi32(127));
    const __m256i k = _mm256_i32gather_epi32(factor, orientation, 4);
    const __m256i q = DivideLanes(_mm256_mullo_epi32(share, k), hundred);
    StoreLaneBytes(q, out + x);
  }
  return x;
}

}  // namespace vamor
