// The contrast stretch eight pixels and the 3x3 window's interior means
// sixteen pixels at a time with AVX2.
#include "condition/condition_kernels.h"
#include "condition/neighbourhood_groups.h"
#include "core/exact_divisor.h"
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

int InteriorMeans3x3Avx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         uint8_t* out) {
  // Sixteen 3x3 sums from nine shifted loads in 16-bit lanes, each mean by
  // kNinthMultiplier.
  const __m256i ninth = _mm256_set1_epi16(kNinthMultiplier);
  const uint8_t* rows[3] = {above, row, below};
  auto group = [&](int x) {
    __m256i sum = _mm256_setzero_si256();
    for (const uint8_t* p : rows) {
      for (int dx = -1; dx <= 1; ++dx) {
        sum = _mm256_add_epi16(
            sum,
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x + dx))));
      }
    }
    const __m256i q = _mm256_mulhi_epu16(sum, ninth);
    // packus works within 128-bit halves: the bytes of both halves come first
    // in quarters 0 and 2.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
  };
  return InteriorGroups(width, 16, group);
}

}  // namespace vamor
