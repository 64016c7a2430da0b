// The searches for the next ridge pixel and the next crossing candidate
// sixteen pixels at a time with SSE2.
#include "core/simd_sse2.h"
#include "minutiae/minutiae_kernels.h"
#include "minutiae/next_crossing_groups.h"

namespace vamor {

// Finds the next ridge pixel, and the next crossing candidate, sixteen columns at a time. The
// ridge search finishes the row itself and returns `end` when it finds none, while the crossing
// search may stop short of `end` and leaves the last columns to the plain scan of
// NextCrossingPixel.
int NextRidgePixelSse2(const uint8_t* row, int x, int end) {
  const __m128i zero = _mm_setzero_si128();
  // No load passes `end`: from x = 0 with end = 40, groups start at 0 and 16, and columns 32 .. 39
  // are left to the loop below.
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

struct Sse2Ops {
  using V = __m128i;
  static constexpr int kLanes = 16;
  static V Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static V Zero() { return _mm_setzero_si128(); }
  static V Set1(uint8_t v) { return _mm_set1_epi8(static_cast<char>(v)); }
  static V Equal(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  static V And(V a, V b) { return _mm_and_si128(a, b); }
  static V Or(V a, V b) { return _mm_or_si128(a, b); }
  static V Sub(V a, V b) { return _mm_sub_epi8(a, b); }
  static unsigned Mask(V a) { return static_cast<unsigned>(_mm_movemask_epi8(a)); }
};

}  // namespace

int NextCrossingPixelSse2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                          const uint8_t* maskRow, int x, int end, unsigned counts) {
  // The ring loads reach columns x - 1 .. x + 16, so x >= 1 and end <= width - 1 keep them inside
  // the rows.
  return NextCrossingGroups<Sse2Ops>(above, row, below, maskRow, x, end, counts);
}

}  // namespace vamor
