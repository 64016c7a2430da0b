// The coherence grading of a row sixteen pixels at a time with SSE2.
#include "condition/condition_kernels.h"
#include "core/simd_sse2.h"

namespace vamor {

int GradeRowSse2(int width, const uint8_t* orientation, const uint8_t* near, const uint8_t* level,
                 uint8_t* m, uint8_t* wk) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i backgroundBit = _mm_set1_epi8(static_cast<char>(kBackground));
  const __m128i keep = _mm_set1_epi8(static_cast<char>(~kLevelBits));
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    auto load = [x](const uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
    };
    const __m128i background = _mm_and_si128(load(m), backgroundBit);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x),
                     _mm_or_si128(background, load(orientation)));
    // Levels only where neither the background bit nor `near` is set.
    const __m128i open = _mm_cmpeq_epi8(_mm_or_si128(background, load(near)), zero);
    const __m128i graded =
        _mm_or_si128(_mm_and_si128(load(wk), keep), _mm_and_si128(open, load(level)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wk + x), graded);
  }
  return x;
}

}  // namespace vamor
