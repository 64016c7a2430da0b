// The searches for the next ridge pixel and the next crossing candidate
// sixteen pixels at a time with SSE2.
#include "core/simd_sse2.h"
#include "minutiae/minutiae_kernels.h"

namespace vamor {

int NextRidgePixelSse2(const uint8_t* row, int x, int end) {
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= end; x += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const unsigned ridge = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    if (ridge != 0) return x + LowestSetBit(ridge);
  }
  for (; x < end; ++x) {
    if (row[x] == 0) return x;
  }
  return end;
}

namespace {

__m128i Load(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

int NextCrossingPixelSse2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                          const uint8_t* maskRow, int x, int end, unsigned counts) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i ones = _mm_set1_epi8(-1);
  const __m128i background = _mm_set1_epi8(static_cast<char>(128));
  for (; x + 16 <= end; x += 16) {
    const __m128i centre = _mm_cmpeq_epi8(Load(row + x), zero);
    // Groups without ridge pixels, the most common, cost one compare.
    if (_mm_movemask_epi8(centre) == 0) continue;
    // The ring N, NE, E, SE, S, SW, W, NW of every pixel of the group.
    const __m128i ring[8] = {Load(above + x),     Load(above + x + 1), Load(row + x + 1),
                             Load(below + x + 1), Load(below + x),     Load(below + x - 1),
                             Load(row + x - 1),   Load(above + x - 1)};
    __m128i isZero[8];
    __m128i isFull[8];
    for (int i = 0; i < 8; ++i) {
      isZero[i] = _mm_cmpeq_epi8(ring[i], zero);
      isFull[i] = _mm_cmpeq_epi8(ring[i], ones);
    }
    // A transition leaves all ones in its lane: subtracting them counts up.
    __m128i count = zero;
    for (int i = 0; i < 8; ++i) {
      count = _mm_sub_epi8(count, _mm_and_si128(isFull[i], isZero[(i + 1) & 7]));
    }
    __m128i wanted = zero;
    for (int n = 0; n <= 4; ++n) {
      if (((counts >> n) & 1) != 0) {
        wanted = _mm_or_si128(wanted, _mm_cmpeq_epi8(count, _mm_set1_epi8(static_cast<char>(n))));
      }
    }
    const __m128i foreground = _mm_cmpeq_epi8(_mm_and_si128(Load(maskRow + x), background), zero);
    const unsigned hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(centre, foreground), wanted)));
    if (hits != 0) return x + LowestSetBit(hits);
  }
  return x;
}

}  // namespace vamor
