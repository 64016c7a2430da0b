// The search for the next crossing candidate 32 pixels at a time with AVX2.
#include "core/simd_avx2.h"
#include "minutiae/minutiae_kernels.h"
#include "minutiae/next_crossing_groups.h"

namespace vamor {
namespace {

// Supplies the byte operations that NextCrossingGroups is written over, in 32 lanes, and runs that
// search with them. The result is either the column of a hit or the first column with fewer than
// 32 left before `end`; NextCrossingPixel carries on from there in both cases.
struct Avx2Ops {
  using V = __m256i;
  static constexpr int kLanes = 32;
  static V Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static V Zero() { return _mm256_setzero_si256(); }
  static V Set1(uint8_t v) { return _mm256_set1_epi8(static_cast<char>(v)); }
  static V Equal(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
  static V And(V a, V b) { return _mm256_and_si256(a, b); }
  static V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static V Sub(V a, V b) { return _mm256_sub_epi8(a, b); }
  // Bit i comes from lane i, so a match in lane 5 alone gives 32 and the lowest set bit is the
  // leftmost column.
  static unsigned Mask(V a) { return static_cast<unsigned>(_mm256_movemask_epi8(a)); }
};

}  // namespace

int NextCrossingPixelAvx2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                          const uint8_t* maskRow, int x, int end, unsigned counts) {
  return NextCrossingGroups<Avx2Ops>(above, row, below, maskRow, x, end, counts);
}

}  // namespace vamor
