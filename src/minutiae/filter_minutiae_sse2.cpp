// The grey check with SSE2: the patch cells' image positions four at a time,
// the 3x3 means and contrast sums sixteen cells at a time.
#include <initializer_list>

#include "core/exact_divisor.h"
#include "core/simd_sse2.h"
#include "minutiae/minutiae_kernels.h"

namespace vamor {
namespace {

__m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// The starts of the groups of a row of n >= 16 cells: every sixteenth column,
// the last group ending at the row's end (overlapping the one before it).
int LastGroupStart(int k, int n) {
  return k + 16 <= n ? k : n - 16;
}

// v / d truncated towards zero in each lane, for |v| < 2^31: the quotient of
// the magnitude, given v's sign.
__m128i TruncatedQuotient(__m128i v, const DivisorLanes& d) {
  const __m128i sign = _mm_srai_epi32(v, 31);
  const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
  return _mm_sub_epi32(_mm_xor_si128(DivideLanes(magnitude, d), sign), sign);
}

}  // namespace

int SamplePatchRowSse2(const uint8_t* const* grey, int x, int y, int ax, int bx, int ay, int by,
                       uint8_t* out, int n) {
  static const ExactDivisor kScale(10000);
  const DivisorLanes scale(kScale);
  __m128i vx = _mm_setr_epi32(ax, ax + bx, ax + 2 * bx, ax + 3 * bx);
  __m128i vy = _mm_setr_epi32(ay, ay + by, ay + 2 * by, ay + 3 * by);
  const __m128i stepX = _mm_set1_epi32(4 * bx);
  const __m128i stepY = _mm_set1_epi32(4 * by);
  const __m128i originX = _mm_set1_epi32(x);
  const __m128i originY = _mm_set1_epi32(y);
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    alignas(16) int32_t px[4];
    alignas(16) int32_t py[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(px),
                    _mm_add_epi32(originX, TruncatedQuotient(vx, scale)));
    _mm_store_si128(reinterpret_cast<__m128i*>(py),
                    _mm_add_epi32(originY, TruncatedQuotient(vy, scale)));
    for (int i = 0; i < 4; ++i) out[k + i] = grey[py[i]][px[i]];
    vx = _mm_add_epi32(vx, stepX);
    vy = _mm_add_epi32(vy, stepY);
  }
  return k;
}

int SmoothPatchRowSse2(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out,
                       int width) {
  const __m128i zero = _mm_setzero_si128();
  // (s * 7282) >> 16 is s / 9 for every sum of nine bytes (s <= 2295).
  const __m128i ninth = _mm_set1_epi16(7282);
  if (width < 18) return 1;
  // The last group ends at cell width - 2, overlapping the one before it:
  // every mean reads the patch alone, so cells done twice get the same value.
  for (int done = 1; done <= width - 2; done += 16) {
    const int k = done + 17 <= width ? done : width - 17;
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
  return width - 1;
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
