// The classes of sixteen pixels from their 3x3 sums, shared by the vector
// forms of the edge density. Internal linkage: the copy compiled for AVX2
// stays in its own file.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "condition/condition_kernels.h"

namespace vamor {
namespace {

// lo and hi hold the sums (at most 2295) of pixels 0..7 and 8..15 in 16-bit
// lanes; m is the mask row at the first pixel.
inline void StoreEdgeClasses(__m128i lo, __m128i hi, const uint8_t* m, uint8_t* out) {
  const __m128i low = _mm_set1_epi16(8), high = _mm_set1_epi16(2287);
  const __m128i edgeLo = _mm_and_si128(_mm_cmpgt_epi16(lo, low), _mm_cmpgt_epi16(high, lo));
  const __m128i edgeHi = _mm_and_si128(_mm_cmpgt_epi16(hi, low), _mm_cmpgt_epi16(high, hi));
  const __m128i edge = _mm_packs_epi16(edgeLo, edgeHi);
  const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
  const __m128i foreground =
      _mm_cmpeq_epi8(_mm_and_si128(mask, _mm_set1_epi8(-128)), _mm_setzero_si128());
  const __m128i classes = _mm_and_si128(
      foreground, _mm_or_si128(_mm_set1_epi8(kEdgeCounted),
                               _mm_and_si128(edge, _mm_set1_epi8(kEdgeCounted ^ kEdgeFound))));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), classes);
}

}  // namespace
}  // namespace vamor
