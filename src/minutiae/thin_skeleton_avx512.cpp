// Thinning sub-pass rows 64 pixels at a time with AVX-512, the pixels after
// the last whole group under a mask.
#include "core/simd_avx512.h"
#include "minutiae/minutiae_kernels.h"

namespace vamor {
namespace {

// Sixteen bytes in each 128-bit lane (the zero-masked form: GCC 12's
// plain one reads an uninitialised placeholder).
inline __m512i EveryLane(__m128i v) {
  return _mm512_maskz_broadcast_i32x4(0xFFFF, v);
}
inline __m512i EveryLane(const uint8_t* p) {
  return EveryLane(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

}  // namespace

// Pixels from x to width - 2 of one row, 64 at a time: each neighbourhood
// code from the eight neighbours' ridge masks, then its table entry looked
// up in the table held as a 256-bit map (byte code / 8, bit code % 8) with
// byte shuffles. Removed pixels become 255 in out. The last group reads and
// writes only the pixels up to width - 2 (so its loads stay inside the row).
int ThinRowAvx512(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                  uint8_t* out, const uint8_t* bit, const uint8_t* bitmap, int x, int* removed) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512i mapLow = EveryLane(bitmap);
  const __m512i mapHigh = EveryLane(bitmap + 16);
  const __m512i bitOfIndex =
      EveryLane(_mm_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128));
  __m512i weight[8];
  for (int k = 0; k < 8; ++k) weight[k] = _mm512_set1_epi8(static_cast<char>(bit[k]));
  // The removals among the pixels of `lanes` from g, written into out;
  // returns a bit per removed pixel.
  auto group = [&](int g, __mmask64 lanes) {
    // weight where p holds a ridge pixel (0), else 0.
    auto ridge = [&](const uint8_t* p, int k) {
      return _mm512_maskz_mov_epi8(_mm512_cmpeq_epi8_mask(_mm512_maskz_loadu_epi8(lanes, p), zero),
                                   weight[k]);
    };
    __m512i code = _mm512_or_si512(ridge(above + g, 0), ridge(above + g + 1, 1));
    code = _mm512_or_si512(code, _mm512_or_si512(ridge(row + g + 1, 2), ridge(below + g + 1, 3)));
    code = _mm512_or_si512(code, _mm512_or_si512(ridge(below + g, 4), ridge(below + g - 1, 5)));
    code = _mm512_or_si512(code, _mm512_or_si512(ridge(row + g - 1, 6), ridge(above + g - 1, 7)));
    // Byte code / 8 of the map: its low four bits pick within a half, bit 4
    // picks the half; the entry's bit code % 8 says whether it is listed.
    const __m512i index = _mm512_and_si512(_mm512_srli_epi16(code, 3), _mm512_set1_epi8(31));
    const __mmask64 high = _mm512_cmpgt_epi8_mask(index, _mm512_set1_epi8(15));
    const __m512i entry = _mm512_mask_blend_epi8(high, _mm512_shuffle_epi8(mapLow, index),
                                                 _mm512_shuffle_epi8(mapHigh, index));
    const __m512i mask =
        _mm512_shuffle_epi8(bitOfIndex, _mm512_and_si512(code, _mm512_set1_epi8(7)));
    const __mmask64 remove = _mm512_test_epi8_mask(entry, mask) &
                             _mm512_cmpeq_epi8_mask(_mm512_maskz_loadu_epi8(lanes, row + g), zero) &
                             lanes;
    _mm512_mask_storeu_epi8(out + g, remove, _mm512_set1_epi8(-1));
    return remove;
  };
  int count = 0;
  for (; x + 65 <= width; x += 64) count += __builtin_popcountll(group(x, ~__mmask64{0}));
  if (x <= width - 2) {
    const int n = width - 1 - x;  // 1 .. 64 pixels
    count += __builtin_popcountll(group(x, _cvtu64_mask64(~uint64_t{0} >> (64 - n))));
    x = width - 1;
  }
  *removed += count;
  return x;
}

}  // namespace vamor
