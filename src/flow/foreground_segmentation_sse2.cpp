// The structure counts and the row classification of the foreground
// segmentation sixteen pixels at a time with SSE2.
#include "core/simd_sse2.h"
#include "flow/flow_kernels.h"

namespace vamor {
namespace {

inline __m128i Load(const void* p) {
  return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

// -1 in the bytes of row[x..x+15] that are not below the limit (limit - v
// saturates to 0 exactly there), every byte -1 for a null row.
inline __m128i Unstructured(const uint8_t* row, int x, __m128i limit) {
  if (row == nullptr) return _mm_set1_epi8(-1);
  return _mm_cmpeq_epi8(_mm_subs_epu8(limit, Load(row + x)), _mm_setzero_si128());
}

// Adds four signed 32-bit lanes to columns[0..3].
inline void AddLanes(int32_t* columns, __m128i v) {
  __m128i* p = reinterpret_cast<__m128i*>(columns);
  _mm_storeu_si128(p, _mm_add_epi32(_mm_loadu_si128(p), v));
}

}  // namespace

int CountUpdateSse2(int width, const uint8_t* in, const uint8_t* out, int limit, int32_t* columns,
                    int x) {
  const __m128i l = _mm_set1_epi8(static_cast<char>(limit));
  for (; x + 16 <= width; x += 16) {
    // structured(in) - structured(out) = unstructured(in) - unstructured(out)
    // in the -1 / 0 masks: -1, 0 or 1 per byte.
    const __m128i d = _mm_sub_epi8(Unstructured(in, x, l), Unstructured(out, x, l));
    // Sign-extended to 16 and then 32 bits by duplicating and shifting.
    const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(d, d), 8);
    const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(d, d), 8);
    AddLanes(columns + x, _mm_srai_epi32(_mm_unpacklo_epi16(lo, lo), 16));
    AddLanes(columns + x + 4, _mm_srai_epi32(_mm_unpackhi_epi16(lo, lo), 16));
    AddLanes(columns + x + 8, _mm_srai_epi32(_mm_unpacklo_epi16(hi, hi), 16));
    AddLanes(columns + x + 12, _mm_srai_epi32(_mm_unpackhi_epi16(hi, hi), 16));
  }
  return x;
}

int SegmentRowSse2(int width, const int32_t* counts, int32_t limit, const uint8_t* near,
                   const uint8_t* disorder, uint8_t* out, int32_t* sum, int32_t* count, int x) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i l = _mm_set1_epi32(limit);
  const __m128i one = _mm_set1_epi8(1);
  const __m128i background = _mm_set1_epi8(static_cast<char>(0x80));
  __m128i sums = zero, counted = zero;
  for (; x + 16 <= width; x += 16) {
    const __m128i* c = reinterpret_cast<const __m128i*>(counts + x);
    // -1 where the count exceeds the limit, packed from 32-bit lanes to bytes.
    const __m128i a = _mm_packs_epi32(_mm_cmpgt_epi32(_mm_loadu_si128(c), l),
                                      _mm_cmpgt_epi32(_mm_loadu_si128(c + 1), l));
    const __m128i b = _mm_packs_epi32(_mm_cmpgt_epi32(_mm_loadu_si128(c + 2), l),
                                      _mm_cmpgt_epi32(_mm_loadu_si128(c + 3), l));
    // near is 0 or 1: its negation is the 0 / -1 mask.
    const __m128i foreground =
        _mm_or_si128(_mm_packs_epi16(a, b), _mm_sub_epi8(zero, Load(near + x)));
    __m128i* o = reinterpret_cast<__m128i*>(out + x);
    _mm_storeu_si128(o, _mm_or_si128(_mm_loadu_si128(o), _mm_andnot_si128(foreground, background)));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_and_si128(foreground, Load(disorder + x)), zero));
    counted = _mm_add_epi64(counted, _mm_sad_epu8(_mm_and_si128(foreground, one), zero));
  }
  // Each 64-bit half holds at most 255 * width.
  *sum += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
  *count += _mm_cvtsi128_si32(counted) + _mm_cvtsi128_si32(_mm_srli_si128(counted, 8));
  return x;
}

}  // namespace vamor
