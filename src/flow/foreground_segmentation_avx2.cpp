// The structure counts and the row classification of the foreground
// segmentation sixteen and thirty-two pixels at a time with AVX2.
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

int SegmentRowAvx2(int width, const int32_t* counts, int32_t limit, const uint8_t* near,
                   const uint8_t* disorder, uint8_t* out, int32_t* sum, int32_t* count, int x) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i l = _mm256_set1_epi32(limit);
  const __m256i one = _mm256_set1_epi8(1);
  const __m256i background = _mm256_set1_epi8(static_cast<char>(0x80));
  // packs work within 128-bit halves: this puts the four groups of eight
  // back in pixel order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  __m256i sums = zero, counted = zero;
  auto exceeds = [&](const int32_t* c) {
    return _mm256_cmpgt_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c)), l);
  };
  for (; x + 32 <= width; x += 32) {
    const __m256i a = _mm256_packs_epi32(exceeds(counts + x), exceeds(counts + x + 8));
    const __m256i b = _mm256_packs_epi32(exceeds(counts + x + 16), exceeds(counts + x + 24));
    const __m256i dense = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(a, b), order);
    // near is 0 or 1: its negation is the 0 / -1 mask.
    const __m256i foreground = _mm256_or_si256(
        dense,
        _mm256_sub_epi8(zero, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(near + x))));
    __m256i* o = reinterpret_cast<__m256i*>(out + x);
    _mm256_storeu_si256(
        o, _mm256_or_si256(_mm256_loadu_si256(o), _mm256_andnot_si256(foreground, background)));
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(disorder + x));
    sums = _mm256_add_epi64(sums, _mm256_sad_epu8(_mm256_and_si256(foreground, d), zero));
    counted = _mm256_add_epi64(counted, _mm256_sad_epu8(_mm256_and_si256(foreground, one), zero));
  }
  // Each 64-bit quarter holds at most 255 * width.
  int64_t s[4], c[4];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(s), sums);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(c), counted);
  *sum += static_cast<int32_t>(s[0] + s[1] + s[2] + s[3]);
  *count += static_cast<int32_t>(c[0] + c[1] + c[2] + c[3]);
  return x;
}

}  // namespace vamor
