// Absolute differences, the 3x3 window's column sums and its interior means
// sixteen pixels at a time with SSE2.
#include "condition/condition_kernels.h"
#include "condition/neighbourhood_groups.h"
#include "core/simd_sse2.h"

namespace vamor {

int AbsoluteDifferenceRowSse2(int width, const uint8_t* a, const uint8_t* b, uint8_t* out) {
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i u = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + x));
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + x));
    // One of the two saturated differences is 0.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_or_si128(_mm_subs_epu8(u, v), _mm_subs_epu8(v, u)));
  }
  return x;
}

int ColumnSums3Sse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                    uint8_t* keep, uint16_t* column) {
  const __m128i zero = _mm_setzero_si128();
  int x = 0;
  for (; x + 16 <= width; x += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(above + x));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(below + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + x), c);
    const __m128i lo =
        _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero)),
                      _mm_unpacklo_epi8(b, zero));
    const __m128i hi =
        _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero)),
                      _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + x), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(column + x + 8), hi);
  }
  return x;
}

namespace {

// The 3x3 sums of columns 1 .. width - 2 of an interior row: the three
// rows' column sums of the whole row into `column` and the row into keep
// (the last group overlapping), then each window from three of them,
// sixteen at a time in two halves; finish(sums) gives eight results 0..255
// in 16-bit lanes.
template <typename Finish>
int Interior3x3(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* keep, uint16_t* column, uint8_t* out, Finish finish) {
  if (width < 18) return 1;
  const int x = ColumnSums3Sse2(width, above, row, below, keep, column);
  if (x < width) {
    const int last = width - 16;
    ColumnSums3Sse2(16, above + last, row + last, below + last, keep + last, column + last);
  }
  auto results = [&](int at) {
    auto sums = [&](int c) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + c));
    };
    return finish(_mm_add_epi16(_mm_add_epi16(sums(at - 1), sums(at)), sums(at + 1)));
  };
  return InteriorGroups(width, 16, [&](int at) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at),
                     _mm_packus_epi16(results(at), results(at + 8)));
  });
}

}  // namespace

int InteriorMeans3x3Sse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         uint8_t* keep, uint16_t* column, uint8_t* out) {
  // Each mean by kNinthMultiplier.
  const __m128i ninth = _mm_set1_epi16(kNinthMultiplier);
  return Interior3x3(width, above, row, below, keep, column, out,
                     [&](__m128i sum) { return _mm_mulhi_epu16(sum, ninth); });
}

int InteriorMajority3x3Sse2(int width, const uint8_t* above, const uint8_t* row,
                            const uint8_t* below, uint8_t* keep, uint16_t* column, uint8_t* out) {
  // 255 where the sum is at least 1152 (sums stay below 2^15).
  return Interior3x3(width, above, row, below, keep, column, out, [](__m128i sum) {
    return _mm_and_si128(_mm_cmpgt_epi16(sum, _mm_set1_epi16(1151)), _mm_set1_epi16(255));
  });
}

int ExchangeRows16Sse2(int width, const uint8_t* in, const uint8_t* out, uint16_t* column,
                       uint8_t* keep, int x) {
  // Sixteen columns at a time in two halves; an absent row counts as zeros.
  const __m128i zero = _mm_setzero_si128();
  auto load = [&](const uint8_t* p, int at) {
    return p == nullptr ? zero : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  for (; x + 16 <= width; x += 16) {
    const __m128i a = load(in, x), b = load(out, x);
    if (keep != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + x), a);
    __m128i* c = reinterpret_cast<__m128i*>(column + x);
    const __m128i lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    _mm_storeu_si128(c, _mm_add_epi16(_mm_loadu_si128(c), lo));
    _mm_storeu_si128(c + 1, _mm_add_epi16(_mm_loadu_si128(c + 1), hi));
  }
  return x;
}

int NarrowMeansSse2(const uint16_t* padded, int taps, int x, int end, uint16_t multiplier,
                    int shift, uint8_t* out) {
  const __m128i m = _mm_set1_epi16(static_cast<int16_t>(multiplier));
  const __m128i s = _mm_cvtsi32_si128(shift);
  return NarrowGroups(taps, x, end, 8, [&](auto count, int at) {
    __m128i sum = _mm_setzero_si128();
    for (int j = 0; j < decltype(count)::value; ++j) {
      sum = _mm_add_epi16(sum, _mm_loadu_si128(reinterpret_cast<const __m128i*>(padded + at + j)));
    }
    const __m128i q = _mm_srl_epi16(_mm_mulhi_epu16(sum, m), s);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(q, q));
  });
}

}  // namespace vamor
