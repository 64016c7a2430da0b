// The structure counts of the foreground segmentation sixteen pixels at a
// time with AVX2.
#include "core/simd_avx2.h"
#include "flow/flow_kernels.h"

namespace vamor {
namespace {

// -1 in the bytes of row[x..x+15] that are not below the limit, every byte
// -1 for a null row.
inline __m128i Unstructured(const uint8_t* row, int x, __m128i limit) {
  if (row == nullptr) return _mm_set1_epi8(-1);
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
  return _mm_cmpeq_epi8(_mm_subs_epu8(limit, v), _mm_setzero_si128());
}

inline void AddLanes(int32_t* columns, __m256i v) {
  __m256i* p = reinterpret_cast<__m256i*>(columns);
  _mm256_storeu_si256(p, _mm256_add_epi32(_mm256_loadu_si256(p), v));
}

}  // namespace

int CountUpdateAvx2(int width, const uint8_t* in, const uint8_t* out, int limit, int32_t* columns,
                    int x) {
  const __m128i l = _mm_set1_epi8(static_cast<char>(limit));
  for (; x + 16 <= width; x += 16) {
    // -1, 0 or 1 per byte (see the SSE2 form), sign-extended eight at a time.
    const __m128i d = _mm_sub_epi8(Unstructured(in, x, l), Unstructured(out, x, l));
    AddLanes(columns + x, _mm256_cvtepi8_epi32(d));
    AddLanes(columns + x + 8, _mm256_cvtepi8_epi32(_mm_srli_si128(d, 8)));
  }
  return x;
}

}  // namespace vamor
