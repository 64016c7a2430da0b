// The box window's row exchange and its means sixteen columns at a time with
// AVX-512, the columns after the last whole group under a mask.
#include "core/box_window.h"
#include "core/simd_avx512.h"

namespace vamor {
namespace {

// The lanes of columns x .. end - 1 within a group of sixteen.
inline __mmask16 Lanes(int x, int end) {
  return end - x >= 16 ? static_cast<__mmask16>(0xFFFF)
                       : static_cast<__mmask16>((1u << (end - x)) - 1);
}

// Sixteen bytes from p + x in 32-bit lanes (lanes outside `lanes` 0).
inline __m512i SixteenBytes(const uint8_t* p, int x, __mmask16 lanes) {
  return _mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(lanes, p + x));
}

// column[x .. end - 1] += step(x, lanes), sixteen 32-bit differences a step.
template <typename Step>
inline int Exchange(int end, int32_t* column, int x, Step step) {
  for (; x < end; x += 16) {
    const __mmask16 lanes = Lanes(x, end);
    int32_t* c = column + x;
    _mm512_mask_storeu_epi32(c, lanes,
                             _mm512_add_epi32(_mm512_maskz_loadu_epi32(lanes, c), step(x, lanes)));
  }
  return end;
}

// floor(n * m / 2^shift) lane by lane for 32-bit n and m: the even and odd
// lanes' 64-bit products, each shifted, the odd ones' moved back up.
inline __m512i MultiplyShift(__m512i n, __m512i m, __m128i shift) {
  const __m512i even = _mm512_srl_epi64(_mm512_mul_epu32(n, m), shift);
  const __m512i odd =
      _mm512_srl_epi64(_mm512_mul_epu32(_mm512_srli_epi64(n, 32), _mm512_srli_epi64(m, 32)), shift);
  return _mm512_mask_blend_epi32(0xAAAA, even, _mm512_slli_epi64(odd, 32));
}

// Sixteen 32-bit lanes 0..255 stored as bytes under `lanes`.
inline void StoreBytes(__m512i v, uint8_t* out, __mmask16 lanes) {
  _mm_mask_storeu_epi8(out, lanes, _mm512_cvtepi32_epi8(v));
}

}  // namespace

int ExchangeRowsAvx512(int width, const uint8_t* in, const uint8_t* out, int32_t* column, int x) {
  if (in != nullptr && out != nullptr) {
    return Exchange(width, column, x, [&](int at, __mmask16 lanes) {
      return _mm512_sub_epi32(SixteenBytes(in, at, lanes), SixteenBytes(out, at, lanes));
    });
  }
  if (in != nullptr) {
    return Exchange(width, column, x,
                    [&](int at, __mmask16 lanes) { return SixteenBytes(in, at, lanes); });
  }
  if (out != nullptr) {
    return Exchange(width, column, x, [&](int at, __mmask16 lanes) {
      return _mm512_sub_epi32(_mm512_setzero_si512(), SixteenBytes(out, at, lanes));
    });
  }
  return width;
}

int ExchangeBitPairsAvx512(int width, const uint8_t* in, const uint8_t* out, int32_t* column,
                           int x) {
  // Bit 0 as 1, bit 1 as 2^16.
  auto terms = [](const uint8_t* p, int at, __mmask16 lanes) {
    const __m512i v = SixteenBytes(p, at, lanes);
    return _mm512_or_si512(_mm512_and_si512(v, _mm512_set1_epi32(1)),
                           _mm512_slli_epi32(_mm512_and_si512(v, _mm512_set1_epi32(2)), 15));
  };
  if (in != nullptr && out != nullptr) {
    return Exchange(width, column, x, [&](int at, __mmask16 lanes) {
      return _mm512_sub_epi32(terms(in, at, lanes), terms(out, at, lanes));
    });
  }
  if (in != nullptr) {
    return Exchange(width, column, x,
                    [&](int at, __mmask16 lanes) { return terms(in, at, lanes); });
  }
  if (out != nullptr) {
    return Exchange(width, column, x, [&](int at, __mmask16 lanes) {
      return _mm512_sub_epi32(_mm512_setzero_si512(), terms(out, at, lanes));
    });
  }
  return width;
}

int BorderMeansAvx512(const BoxWindowRow<int32_t>& row, int x, int end, uint8_t* out) {
  const __m128i rowShift = _mm_cvtsi32_si128(row.rowDivisor.shift());
  const __m512i rowMultiplier =
      _mm512_set1_epi32(static_cast<int32_t>(row.rowDivisor.multiplier()));
  const __m128i columnShift = _mm_cvtsi32_si128(row.columnShift);
  for (; x < end; x += 16) {
    const __mmask16 lanes = Lanes(x, end);
    const __m512i q =
        MultiplyShift(_mm512_maskz_loadu_epi32(lanes, row.sum + x), rowMultiplier, rowShift);
    const __m512i m = _mm512_maskz_loadu_epi32(lanes, row.columnMultiplier + x);
    StoreBytes(MultiplyShift(q, m, columnShift), out + x, lanes);
  }
  return x < end ? x : end;
}

int InteriorMeansAvx512(const BoxWindowRow<int32_t>& row, int x, uint8_t* out) {
  const __m128i shift = _mm_cvtsi32_si128(row.interiorDivisor.shift());
  const __m512i multiplier =
      _mm512_set1_epi32(static_cast<int32_t>(row.interiorDivisor.multiplier()));
  const int end = row.interiorEnd;
  for (; x < end; x += 16) {
    const __mmask16 lanes = Lanes(x, end);
    StoreBytes(MultiplyShift(_mm512_maskz_loadu_epi32(lanes, row.sum + x), multiplier, shift),
               out + x, lanes);
  }
  return x < end ? x : end;
}

}  // namespace vamor
