// The coherence grading of a row and the row work of the smoothing passes,
// sixteen pixels at a time with SSE2.
#include "condition/condition_kernels.h"
#include "core/simd_sse2.h"

namespace vamor {

// Handles only whole groups of sixteen from column x, which may already lie past the columns
// GradeRowAvx2 did, and returns the first column left for GradeRow's plain loop. steps.count must
// not be negative: GradeRow skips this form when the level table falls somewhere, since adding
// steps can only raise a level.
int GradeRowSse2(int width, const uint8_t* orientation, const uint8_t* disorder,
                 const uint8_t* near, const LevelSteps& steps, uint8_t* m, uint8_t* wk, int x) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  const __m128i backgroundBit = _mm_set1_epi8(static_cast<char>(kBackground));
  const __m128i keep = _mm_set1_epi8(static_cast<char>(~kLevelBits));
  const __m128i base = _mm_set1_epi8(static_cast<char>(steps.base));
  // g - (t - 1) saturates to 0 below the threshold t and is 1 or more from it on.
  __m128i below[7];
  for (int k = 0; k < steps.count; ++k) {
    below[k] = _mm_set1_epi8(static_cast<char>(steps.threshold[k] - 1));
  }
  for (; x + 16 <= width; x += 16) {
    auto load = [x](const uint8_t* p) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
    };
    const __m128i g = load(disorder);
    __m128i level = base;
    // Each threshold reached adds exactly one. With base 1 and thresholds 10 and 20, g = 15 gives
    // min(15 - 9, 1) = 1 and then 0 by saturation, so level 2. A table that jumps two levels at
    // once holds the same threshold twice and adds two.
    for (int k = 0; k < steps.count; ++k) {
      level = _mm_add_epi8(level, _mm_min_epu8(_mm_subs_epu8(g, below[k]), one));
    }
    const __m128i background = _mm_and_si128(load(m), backgroundBit);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(m + x),
                     _mm_or_si128(background, load(orientation)));
    // Levels only where neither the background bit nor `near` is set.
    const __m128i open = _mm_cmpeq_epi8(_mm_or_si128(background, load(near)), zero);
    const __m128i graded = _mm_or_si128(_mm_and_si128(load(wk), keep), _mm_and_si128(open, level));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(wk + x), graded);
  }
  return x;
}

// The caller sets extent to its empty state (first = width, last = -1) beforehand, because last <
// 0 is the test for no level found yet.
int LevelExtentSse2(int width, const uint8_t* work, LevelExtent* extent) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i levelBits = _mm_set1_epi8(static_cast<char>(kLevelBits));
  __m128i highest = zero;
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i level =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(work + x)), levelBits);
    highest = _mm_max_epu8(highest, level);
    const unsigned held =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(level, zero))) & 0xFFFFu;
    // Besides saving work, this keeps zero away from __builtin_clz, whose result is undefined
    // there.
    if (held == 0) continue;
    if (extent->last < 0) extent->first = x + LowestSetBit(held);
    // 31 minus the leading zeros is the highest set bit: held = 0x14 (bits 2 and 4) gives a last
    // column of x + 4, and x + 2 as first if none was found before.
    extent->last = x + 31 - __builtin_clz(held);
  }
  // The largest of the sixteen bytes.
  highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 8));
  highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 4));
  highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 2));
  highest = _mm_max_epu8(highest, _mm_srli_si128(highest, 1));
  // Only the lowest byte has been compared with all sixteen, so the other three are masked off.
  const int found = _mm_cvtsi128_si32(highest) & 0xFF;
  if (found > extent->highest) extent->highest = found;
  return x;
}

int SelectForPassSse2(int width, const uint8_t* mask, uint8_t* work, int pass, bool last,
                      uint8_t* orientation, uint8_t* select) {
  const __m128i orientationBits = _mm_set1_epi8(127);
  const __m128i levelBits = _mm_set1_epi8(static_cast<char>(kLevelBits));
  // Levels and pass - 1 are 0..7: the signed compare is exact.
  const __m128i below = _mm_set1_epi8(static_cast<char>(pass - 1));
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + x));
    __m128i* wk = reinterpret_cast<__m128i*>(work + x);
    const __m128i w = _mm_loadu_si128(wk);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(orientation + x),
                     _mm_and_si128(m, orientationBits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(select + x),
                     _mm_cmpgt_epi8(_mm_and_si128(w, levelBits), below));
    // The selection above used the loaded copy w, so clearing the levels here cannot affect this
    // pass; the upper five bits stay.
    if (last) _mm_storeu_si128(wk, _mm_andnot_si128(levelBits, w));
  }
  return x;
}

}  // namespace vamor
