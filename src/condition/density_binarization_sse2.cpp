// The density-chosen threshold sixteen pixels at a time with SSE2, on the
// means or on the mean codes.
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

// The bit of each pixel's code for the window its density chooses: 1 small,
// 2 middle, 4 large.
inline __m128i WindowBits(__m128i d, int high, int low) {
  const __m128i aboveLow = AtLeastValue(d, low);
  const __m128i aboveHigh = AtLeastValue(d, high);
  const __m128i bits =
      Pick(_mm_set1_epi8(1), _mm_set1_epi8(2), _mm_andnot_si128(aboveHigh, aboveLow));
  return Pick(_mm_set1_epi8(4), bits, aboveLow);
}

}  // namespace

int DensityCodesSse2(int width, const uint8_t* density, int high, int low, uint8_t* codes) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i chosen = _mm_and_si128(Load(codes + x), WindowBits(Load(density + x), high, low));
    const __m128i clear = _mm_cmpeq_epi8(chosen, _mm_setzero_si128());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(codes + x),
                     _mm_xor_si128(clear, _mm_set1_epi8(-1)));
  }
  return x;
}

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
