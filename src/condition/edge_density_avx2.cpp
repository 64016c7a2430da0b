// The edge density's pixel classes and quotients with AVX2.
#include "condition/condition_kernels.h"
#include "condition/edge_classes.h"
#include "core/simd_avx2.h"

namespace vamor {
namespace {

inline __m256i Widen(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

// Sixteen pixels at a time: the 3x3 sums in 16-bit lanes, then their classes.
int EdgeClassRowAvx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                     const uint8_t* m, uint8_t* out, int x) {
  for (; x + 17 <= width; x += 16) {
    __m256i s = _mm256_setzero_si256();
    const uint8_t* const rows[3] = {above, row, below};
    for (const uint8_t* r : rows) {
      s = _mm256_add_epi16(s, _mm256_add_epi16(Widen(r + x - 1), Widen(r + x)));
      s = _mm256_add_epi16(s, Widen(r + x + 1));
    }
    StoreEdgeClasses(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1), m + x, out + x);
  }
  return x;
}

// E * 255 / F by SmallQuotient (E is at most F, so each is at most 255), the
// factor gathered by orientation, share * factor (at most 25500) divided by
// 100; F and E come out of one packed window sum.
int EdgeDensityRowAvx2(int width, const int32_t* packed, const uint8_t* m, const int32_t* factor,
                       uint8_t* out, int x) {
  const ExactDivisor hundred(100);
  const __m256i zero = _mm256_setzero_si256();
  for (; x + 8 <= width; x += 8) {
    const __m256i both = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + x));
    const __m256i c = _mm256_and_si256(both, _mm256_set1_epi32(kCountMask));
    const __m256i e = _mm256_srli_epi32(both, 16);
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
