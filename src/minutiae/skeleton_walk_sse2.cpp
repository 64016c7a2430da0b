// The search for the next ridge pixel sixteen pixels at a time with SSE2.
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

}  // namespace vamor
