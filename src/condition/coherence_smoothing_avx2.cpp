// The coherence grading of a row thirty-two pixels at a time with AVX2, the
// levels looked up in the sixteen-entry span of the step function.
#include "condition/condition_kernels.h"
#include "core/simd_avx2.h"

namespace vamor {

int GradeRowAvx2(int width, const uint8_t* orientation, const uint8_t* disorder,
                 const uint8_t* near, const LevelSteps& steps, uint8_t* m, uint8_t* wk, int x) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i backgroundBit = _mm256_set1_epi8(static_cast<char>(kBackground));
  const __m256i keep = _mm256_set1_epi8(static_cast<char>(~kLevelBits));
  const __m256i from = _mm256_set1_epi8(static_cast<char>(steps.from));
  const __m256i last = _mm256_set1_epi8(15);
  const __m256i span =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(steps.span)));
  for (; x + 32 <= width; x += 32) {
    auto load = [x](const uint8_t* p) {
      return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + x));
    };
    // g - from, 0 below the span and 15 above it, picks the level.
    const __m256i index = _mm256_min_epu8(_mm256_subs_epu8(load(disorder), from), last);
    const __m256i level = _mm256_shuffle_epi8(span, index);
    const __m256i background = _mm256_and_si256(load(m), backgroundBit);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + x),
                        _mm256_or_si256(background, load(orientation)));
    // Levels only where neither the background bit nor `near` is set.
    const __m256i open = _mm256_cmpeq_epi8(_mm256_or_si256(background, load(near)), zero);
    const __m256i graded =
        _mm256_or_si256(_mm256_and_si256(load(wk), keep), _mm256_and_si256(open, level));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(wk + x), graded);
  }
  return x;
}

}  // namespace vamor
