// The contrast stretch and the 3x3 window's interior means sixteen pixels at
// a time with AVX2.
#include "condition/condition_kernels.h"
#include "condition/neighbourhood_groups.h"
#include "core/exact_divisor.h"
#include "core/simd_avx2.h"

namespace vamor {
// The same single-precision quotients as the plain form, sixteen pixels at a
// time: the bounds and the stretch's numerator in 16-bit lanes (at most
// 255 * 255), the quotients in two halves of 32-bit lanes.
int StretchRowAvx2(int width, const uint8_t* source, const uint8_t* mean, const uint8_t* deviation,
                   uint8_t* out, int x) {
  auto load = [](const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  auto quotients = [](__m128i numerator, __m128i divisor) {
    return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(numerator)),
                                             _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(divisor))));
  };
  const __m256i zero = _mm256_setzero_si256();
  auto group = [&](int x) {
    const __m256i v = load(source + x), m = load(mean + x), d = load(deviation + x);
    const __m256i low = _mm256_subs_epu16(m, d);  // max(0, m - d)
    const __m256i high = _mm256_min_epi16(_mm256_add_epi16(m, d), _mm256_set1_epi16(255));
    const __m256i range = _mm256_sub_epi16(high, low);
    const __m256i above = _mm256_min_epi16(_mm256_subs_epu16(v, low), range);
    const __m256i numerator = _mm256_sub_epi16(_mm256_slli_epi16(above, 8), above);
    const __m256i divisor = _mm256_max_epi16(range, _mm256_set1_epi16(1));
    // packus works within 128-bit halves: the words of the low and high
    // quotients are put back in order, then the bytes.
    const __m256i words = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(
            quotients(_mm256_castsi256_si128(numerator), _mm256_castsi256_si128(divisor)),
            quotients(_mm256_extracti128_si256(numerator, 1),
                      _mm256_extracti128_si256(divisor, 1))),
        0xD8);
    const __m256i result =
        _mm256_add_epi16(words, _mm256_and_si256(_mm256_cmpeq_epi16(range, zero), v));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(result, result), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm256_castsi256_si128(bytes));
  };
  const int first = x;
  for (; x + 16 <= width; x += 16) group(x);
  // The rest as one group ending at the last pixel, over pixels this call
  // has done already (out is none of the inputs).
  if (x < width && width - 16 >= first) {
    group(width - 16);
    x = width;
  }
  return x;
}

namespace {

// The 3x3 sums of columns 1 .. width - 2 of an interior row, sixteen at a
// time: the three rows' column sums of the whole row into `column` and the
// row into keep (the last group overlapping), then each window from three of
// them; finish(sums) gives the sixteen results 0..255 in 16-bit lanes.
template <typename Finish>
int Interior3x3(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* keep, uint16_t* column, uint8_t* out, Finish finish) {
  if (width < 18) return 1;
  auto load = [](const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  };
  auto columns = [&](int at) {
    const __m128i middle = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + at), middle);
    const __m256i sum = _mm256_add_epi16(
        _mm256_add_epi16(load(above + at), _mm256_cvtepu8_epi16(middle)), load(below + at));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + at), sum);
  };
  int x = 0;
  for (; x + 16 <= width; x += 16) columns(x);
  if (x < width) columns(width - 16);
  auto sums = [&](int at) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(column + at));
  };
  return InteriorGroups(width, 16, [&](int at) {
    const __m256i q =
        finish(_mm256_add_epi16(_mm256_add_epi16(sums(at - 1), sums(at)), sums(at + 1)));
    // packus works within 128-bit halves: the bytes of both halves come first
    // in quarters 0 and 2.
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm256_castsi256_si128(bytes));
  });
}

}  // namespace

int InteriorMeans3x3Avx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         uint8_t* keep, uint16_t* column, uint8_t* out) {
  // Each mean by kNinthMultiplier.
  const __m256i ninth = _mm256_set1_epi16(kNinthMultiplier);
  return Interior3x3(width, above, row, below, keep, column, out,
                     [&](__m256i sum) { return _mm256_mulhi_epu16(sum, ninth); });
}

int InteriorMajority3x3Avx2(int width, const uint8_t* above, const uint8_t* row,
                            const uint8_t* below, uint8_t* keep, uint16_t* column, uint8_t* out) {
  // 255 where the sum is at least 1152 (sums stay below 2^15).
  return Interior3x3(width, above, row, below, keep, column, out, [](__m256i sum) {
    return _mm256_and_si256(_mm256_cmpgt_epi16(sum, _mm256_set1_epi16(1151)),
                            _mm256_set1_epi16(255));
  });
}

int ExchangeRows16Avx2(int width, const uint8_t* in, const uint8_t* out, uint16_t* column,
                       uint8_t* keep, int x) {
  // Sixteen columns at a time; an absent row counts as zeros.
  auto load = [](const uint8_t* p, int at) {
    return p == nullptr ? _mm_setzero_si128()
                        : _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  for (; x + 16 <= width; x += 16) {
    __m256i* c = reinterpret_cast<__m256i*>(column + x);
    const __m128i entering = load(in, x);
    if (keep != nullptr) _mm_storeu_si128(reinterpret_cast<__m128i*>(keep + x), entering);
    const __m256i change =
        _mm256_sub_epi16(_mm256_cvtepu8_epi16(entering), _mm256_cvtepu8_epi16(load(out, x)));
    _mm256_storeu_si256(c, _mm256_add_epi16(_mm256_loadu_si256(c), change));
  }
  return x;
}

int NarrowMeansAvx2(const uint16_t* padded, int taps, int x, int end, uint16_t multiplier,
                    int shift, uint8_t* out) {
  const __m256i m = _mm256_set1_epi16(static_cast<int16_t>(multiplier));
  const __m128i s = _mm_cvtsi32_si128(shift);
  return NarrowGroups(taps, x, end, 16, [&](auto count, int at) {
    __m256i sum = _mm256_setzero_si256();
    for (int j = 0; j < decltype(count)::value; ++j) {
      sum = _mm256_add_epi16(sum,
                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(padded + at + j)));
    }
    const __m256i q = _mm256_srl_epi16(_mm256_mulhi_epu16(sum, m), s);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(q, q), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm256_castsi256_si128(bytes));
  });
}

}  // namespace vamor
