// The box window's row exchange sixteen columns at a time and its means four
// and eight at a time with SSE2.
#include <cstring>

#include "core/box_window.h"
#include "core/simd_sse2.h"

namespace vamor {
namespace {

// column[x .. x + 15] += Step(x) with Step giving sixteen 16-bit
// differences in two halves.
template <typename Step>
inline int Exchange(int width, int32_t* column, int x, Step step) {
  // Returns the first column not yet added, so fewer than sixteen are left to the caller: from x =
  // 0 a width of 100 stops at 96.
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= width; x += 16) {
    __m128i lo, hi;
    step(x, &lo, &hi);
    __m128i* c = reinterpret_cast<__m128i*>(column + x);
    // Sign-extended into 32 bits: the high half of each pair is the sign.
    const __m128i loSign = _mm_cmpgt_epi16(zero, lo), hiSign = _mm_cmpgt_epi16(zero, hi);
    // Interleaving puts each difference in the low half of a 32-bit lane and its sign mask in the
    // high half: -3 is 0xFFFD with mask 0xFFFF, giving 0xFFFFFFFD, while 3 gets a zero high half.
    _mm_storeu_si128(c, _mm_add_epi32(_mm_loadu_si128(c), _mm_unpacklo_epi16(lo, loSign)));
    _mm_storeu_si128(c + 1, _mm_add_epi32(_mm_loadu_si128(c + 1), _mm_unpackhi_epi16(lo, loSign)));
    _mm_storeu_si128(c + 2, _mm_add_epi32(_mm_loadu_si128(c + 2), _mm_unpacklo_epi16(hi, hiSign)));
    _mm_storeu_si128(c + 3, _mm_add_epi32(_mm_loadu_si128(c + 3), _mm_unpackhi_epi16(hi, hiSign)));
  }
  return x;
}

}  // namespace

int ExchangeRowsSse2(int width, const uint8_t* in, const uint8_t* out, int32_t* column, int x) {
  const __m128i zero = _mm_setzero_si128();
  auto load = [](const uint8_t* p, int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  // A difference of two bytes lies in -255..255, so the 16-bit lanes cannot wrap before Exchange
  // widens them.
  if (in != nullptr && out != nullptr) {
    return Exchange(width, column, x, [&](int at, __m128i* lo, __m128i* hi) {
      const __m128i a = load(in, at), b = load(out, at);
      *lo = _mm_sub_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
      *hi = _mm_sub_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    });
  }
  if (in != nullptr) {
    return Exchange(width, column, x, [&](int at, __m128i* lo, __m128i* hi) {
      const __m128i a = load(in, at);
      *lo = _mm_unpacklo_epi8(a, zero);
      *hi = _mm_unpackhi_epi8(a, zero);
    });
  }
  if (out != nullptr) {
    return Exchange(width, column, x, [&](int at, __m128i* lo, __m128i* hi) {
      const __m128i b = load(out, at);
      *lo = _mm_sub_epi16(zero, _mm_unpacklo_epi8(b, zero));
      *hi = _mm_sub_epi16(zero, _mm_unpackhi_epi8(b, zero));
    });
  }
  // With neither row there is nothing to add, and returning width tells the caller that no columns
  // remain.
  return width;
}

int BorderMeansSse2(const BoxWindowRow<int32_t>& row, int x, int end, uint8_t* out) {
  const __m128i shift = _mm_cvtsi32_si128(row.columnShift);
  const DivisorLanes rowDivisor(row.rowDivisor);
  const int32_t* sum = row.sum;
  const uint32_t* multiplier = row.columnMultiplier;
  // Two floor divisions in turn: the sum by the row divisor, then that quotient by the column's
  // own multiplier under the one shift shared by all columns.
  for (; x + 4 <= end; x += 4) {
    const __m128i q =
        DivideLanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sum + x)), rowDivisor);
    const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(multiplier + x));
    // _mm_mul_epu32 multiplies only lanes 0 and 2, into 64-bit products; lanes 1 and 3 are first
    // shifted down into those places.
    const __m128i even = _mm_srl_epi64(_mm_mul_epu32(q, m), shift);
    const __m128i odd =
        _mm_srl_epi64(_mm_mul_epu32(_mm_srli_epi64(q, 32), _mm_srli_epi64(m, 32)), shift);
    // The OR merges the lanes correctly only while each even result fits in 32 bits, leaving the
    // odd places zero.
    const __m128i mean = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    const __m128i words = _mm_packs_epi32(mean, mean);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(out + x, &bytes, sizeof bytes);
  }
  return x;
}

int InteriorMeansSse2(const BoxWindowRow<int32_t>& row, int x, uint8_t* out) {
  const DivisorLanes divisor(row.interiorDivisor);
  const int32_t* sum = row.sum;
  const int end = row.interiorEnd;
  for (; x + 8 <= end; x += 8) {
    const __m128i* s = reinterpret_cast<const __m128i*>(sum + x);
    const __m128i words = _mm_packs_epi32(DivideLanes(_mm_loadu_si128(s), divisor),
                                          DivideLanes(_mm_loadu_si128(s + 1), divisor));
    // Both halves of the packed register hold the same eight means; storing only the low one keeps
    // the write within out[x .. x + 7].
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(words, words));
  }
  return x;
}

}  // namespace vamor
