// The contrast stretch eight pixels at a time with AVX2.
#include "condition/condition_kernels.h"
#include "core/simd_avx2.h"

namespace vamor {
namespace {

// Eight bytes from p in 32-bit lanes.
inline __m256i EightBytes(const uint8_t* p) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

// The same single-precision quotients as the plain form.
int StretchRowAvx2(int width, const uint8_t* source, const uint8_t* mean, const uint8_t* deviation,
                   uint8_t* out, int x) {
  const __m256i zero = _mm256_setzero_si256();
  for (; x + 8 <= width; x += 8) {
    const __m256i v = EightBytes(source + x), m = EightBytes(mean + x);
    const __m256i d = EightBytes(deviation + x);
    const __m256i low = _mm256_max_epi32(_mm256_sub_epi32(m, d), zero);
    const __m256i high = _mm256_min_epi32(_mm256_add_epi32(m, d), _mm256_set1_epi32(255));
    const __m256i range = _mm256_sub_epi32(high, low);
    const __m256i above = _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(v, low), zero), range);
    const __m256 quotient =
        _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(_mm256_slli_epi32(above, 8), above)),
                      _mm256_cvtepi32_ps(_mm256_max_epi32(range, _mm256_set1_epi32(1))));
    const __m256i flat = _mm256_and_si256(_mm256_cmpeq_epi32(range, zero), v);
    StoreLaneBytes(_mm256_add_epi32(_mm256_cvttps_epi32(quotient), flat), out + x);
  }
  return x;
}

}  // namespace vamor
