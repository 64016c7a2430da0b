// The density-chosen threshold sixteen pixels at a time with SSE2.
#include "condition/condition_kernels.h"
#include "core/simd_sse2.h"

namespace vamor {
namespace {

inline __m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// a >= b on bytes is max(a, b) == a.
inline __m128i AtLeast(__m128i a, __m128i b) {
  return _mm_cmpeq_epi8(_mm_max_epu8(a, b), a);
}
// A threshold outside 1..255 holds for all or none.
inline __m128i AtLeastValue(__m128i d, int t) {
  if (t <= 0) return _mm_set1_epi8(-1);
  if (t > 255) return _mm_setzero_si128();
  return AtLeast(d, _mm_set1_epi8(static_cast<char>(t)));
}

}  // namespace

int DensityThresholdSse2(int width, const uint8_t* entry, const uint8_t* density,
                         const uint8_t* small, const uint8_t* mid, const uint8_t* large, int high,
                         int low, uint8_t* out) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i d = Load(density + x);
    const __m128i aboveLow = AtLeastValue(d, low);
    const __m128i aboveHigh = AtLeastValue(d, high);
    __m128i m = Pick(Load(small + x), Load(mid + x), _mm_andnot_si128(aboveHigh, aboveLow));
    m = Pick(Load(large + x), m, aboveLow);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), AtLeast(Load(entry + x), m));
  }
  return x;
}

}  // namespace vamor
