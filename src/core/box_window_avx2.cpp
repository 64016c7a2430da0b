// The box window's row exchange and its means eight and sixteen columns at a
// time with AVX2.
#include "core/box_window.h"
#include "core/simd_avx2.h"

namespace vamor {
namespace {

// Eight bytes from p + x in 32-bit lanes.
inline __m256i EightBytes(const uint8_t* p, int x) {
  return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + x)));
}

// column[x .. x + 7] += step(x), eight 32-bit differences.
template <typename Step>
inline int Exchange(int width, int32_t* column, int x, Step step) {
  for (; x + 8 <= width; x += 8) {
    __m256i* c = reinterpret_cast<__m256i*>(column + x);
    _mm256_storeu_si256(c, _mm256_add_epi32(_mm256_loadu_si256(c), step(x)));
  }
  return x;
}

// Sixteen 32-bit lanes 0..255, a then b, stored as sixteen bytes.
inline void StoreSixteenLaneBytes(__m256i a, __m256i b, uint8_t* out) {
  // packs works within 128-bit halves: the words hold pixels 0-3, 8-11,
  // 4-7, 12-15; the bytes are put back in order.
  const __m256i words = _mm256_packs_epi32(a, b);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const __m256i ordered =
      _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 0, 0, 0, 0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(ordered));
}

}  // namespace

int ExchangeRowsAvx2(int width, const uint8_t* in, const uint8_t* out, int32_t* column, int x) {
  if (in != nullptr && out != nullptr) {
    return Exchange(width, column, x, [&](int at) {
      return _mm256_sub_epi32(EightBytes(in, at), EightBytes(out, at));
    });
  }
  if (in != nullptr) return Exchange(width, column, x, [&](int at) { return EightBytes(in, at); });
  if (out != nullptr) {
    return Exchange(width, column, x, [&](int at) {
      return _mm256_sub_epi32(_mm256_setzero_si256(), EightBytes(out, at));
    });
  }
  return width;
}

int BorderMeansAvx2(const BoxWindowRow<int32_t>& row, int x, int end, uint8_t* out) {
  const __m128i shift = _mm_cvtsi32_si128(row.columnShift);
  const DivisorLanes8 rowDivisor(row.rowDivisor);
  const int32_t* sum = row.sum;
  const uint32_t* multiplier = row.columnMultiplier;
  auto means = [&](int at) {
    const __m256i q =
        DivideLanes(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(sum + at)), rowDivisor);
    const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(multiplier + at));
    const __m256i even = _mm256_srl_epi64(_mm256_mul_epu32(q, m), shift);
    const __m256i odd = _mm256_srl_epi64(
        _mm256_mul_epu32(_mm256_srli_epi64(q, 32), _mm256_srli_epi64(m, 32)), shift);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
  };
  for (; x + 16 <= end; x += 16) StoreSixteenLaneBytes(means(x), means(x + 8), out + x);
  for (; x + 8 <= end; x += 8) StoreLaneBytes(means(x), out + x);
  return x;
}

int InteriorMeansAvx2(const BoxWindowRow<int32_t>& row, int x, uint8_t* out) {
  const DivisorLanes8 divisor(row.interiorDivisor);
  const int32_t* sum = row.sum;
  const int end = row.interiorEnd;
  for (; x + 16 <= end; x += 16) {
    const __m256i* s = reinterpret_cast<const __m256i*>(sum + x);
    StoreSixteenLaneBytes(DivideLanes(_mm256_loadu_si256(s), divisor),
                          DivideLanes(_mm256_loadu_si256(s + 1), divisor), out + x);
  }
  return x;
}

}  // namespace vamor
