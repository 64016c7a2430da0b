// The window engine's running totals and first totals eight columns at a
// time with AVX2.
#include "core/simd_avx2.h"
#include "core/window_engine.h"

namespace vamor {

int SweepRowAvx2(int width, const int32_t* padded, int span, int32_t* run, int32_t* out) {
  __m256i carry = _mm256_set1_epi32(*run);
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    __m256i d =
        _mm256_sub_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(padded + x + span)),
                         _mm256_loadu_si256(reinterpret_cast<const __m256i*>(padded + x)));
    // Prefix sums within each half, then the low half's total added to the
    // high half; the total so far is added last, so that only that one
    // addition waits for the group before.
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 4));
    d = _mm256_add_epi32(d, _mm256_slli_si256(d, 8));
    d = _mm256_add_epi32(d, _mm256_shuffle_epi32(_mm256_permute2x128_si256(d, d, 0x08), 0xFF));
    const __m256i total = _mm256_permutevar8x32_epi32(d, _mm256_set1_epi32(7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), _mm256_add_epi32(d, carry));
    carry = _mm256_add_epi32(carry, total);
  }
  *run = _mm256_cvtsi256_si32(carry);
  return x;
}

int32_t ColumnTotalAvx2(const int32_t* columns, int count) {
  __m256i total = _mm256_setzero_si256();
  for (int j = 0; j < count; j += 8) {
    total =
        _mm256_add_epi32(total, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + j)));
  }
  __m128i half = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
  half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
  return _mm_cvtsi128_si32(half);
}

}  // namespace vamor
