// The grey check's 3x3 means and contrast sums sixteen patch cells at a time
// with SSE2.
#include <initializer_list>

#include "core/simd_sse2.h"
#include "minutiae/minutiae_kernels.h"

namespace vamor {
namespace {

__m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Lanes 0 .. m - 1 set, for 0 <= m <= 16.
__m128i LanesBelow(int m) {
  static const uint8_t kHead[32] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
                                    255, 255, 255, 255, 255, 0,   0,   0,   0,   0,   0,
                                    0,   0,   0,   0,   0,   0,   0,   0,   0,   0};
  m = m < 0 ? 0 : (m > 16 ? 16 : m);
  return Load(kHead + 16 - m);
}

// Sum of the sixteen bytes of v.
int64_t ByteSum(__m128i v) {
  const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}

// The starts of the groups of a row of n >= 16 cells: every sixteenth column,
// the last group ending at the row's end (overlapping the one before it).
int LastGroupStart(int k, int n) {
  return k + 16 <= n ? k : n - 16;
}

}  // namespace

int SmoothPatchRowSse2(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out,
                       int width, int k) {
  const __m128i zero = _mm_setzero_si128();
  // (s * 7282) >> 16 is s / 9 for every sum of nine bytes (s <= 2295).
  const __m128i ninth = _mm_set1_epi16(7282);
  for (; k + 17 <= width; k += 16) {
    __m128i sum[2];
    for (int half = 0; half < 2; ++half) {
      __m128i s = zero;
      for (const uint8_t* line : {above, row, below}) {
        for (int dx = -1; dx <= 1; ++dx) {
          const __m128i v = Load(line + k + dx);
          s = _mm_add_epi16(s, half == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero));
        }
      }
      sum[half] = _mm_mulhi_epu16(s, ninth);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), _mm_packus_epi16(sum[0], sum[1]));
  }
  return k;
}

int64_t PatchRowDifferencesSse2(const uint8_t* row, const uint8_t* next, uint8_t* out, int n) {
  int64_t total = 0;
  for (int k = 0; k < n; k += 16) {
    const int g = LastGroupStart(k, n);
    const __m128i a = Load(row + g);
    const __m128i b = Load(next + g);
    const __m128i d = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + g), d);
    // Lanes before k belong to the group before, already counted.
    total += ByteSum(_mm_andnot_si128(LanesBelow(k - g), d));
  }
  return total;
}

void CappedHalfSumsSse2(const uint8_t* d, int n, int cap, int64_t* left, int64_t* right) {
  const __m128i capLanes = _mm_set1_epi8(static_cast<char>(cap));
  const int half = n / 2;
  int64_t l = 0, r = 0;
  for (int k = 0; k < n; k += 16) {
    const int g = LastGroupStart(k, n);
    const __m128i v = _mm_andnot_si128(LanesBelow(k - g), _mm_min_epu8(Load(d + g), capLanes));
    const __m128i isLeft = LanesBelow(half - g);
    l += ByteSum(_mm_and_si128(isLeft, v));
    r += ByteSum(_mm_andnot_si128(isLeft, v));
  }
  *left = l;
  *right = r;
}

}  // namespace vamor
