// Thinning sub-pass rows sixteen pixels at a time with SSE2.
#include "core/simd_sse2.h"
#include "minutiae/minutiae_kernels.h"

namespace vamor {
namespace {

// codes[i] = the neighbourhood code of pixel x + i for the 16 pixels from x
// (the loads reach x - 1 .. x + 16); returns a bit per ridge pixel among
// them.
inline unsigned SubPassCodes16(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                               int x, const uint8_t* bit, uint8_t* codes) {
  const __m128i zero = _mm_setzero_si128();
  auto ridge = [&](const uint8_t* p, int k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_and_si128(_mm_cmpeq_epi8(v, zero), _mm_set1_epi8(static_cast<char>(bit[k])));
  };
  __m128i code = _mm_or_si128(ridge(above + x, 0), ridge(above + x + 1, 1));
  code = _mm_or_si128(code, _mm_or_si128(ridge(row + x + 1, 2), ridge(below + x + 1, 3)));
  code = _mm_or_si128(code, _mm_or_si128(ridge(below + x, 4), ridge(below + x - 1, 5)));
  code = _mm_or_si128(code, _mm_or_si128(ridge(row + x - 1, 6), ridge(above + x - 1, 7)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), code);
  const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(centre, zero)));
}

}  // namespace

int ThinRowSse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* out, const uint8_t* bit, const uint8_t* table, int x, int* removed) {
  if (width < 18) return x;
  uint8_t codes[16];
  int count = 0;
  // The removals among the 16 pixels from g, skipping the lanes below `from`.
  auto group = [&](int g, int from) {
    const unsigned fresh = ~((1u << (from - g)) - 1);
    for (unsigned ridge = SubPassCodes16(above, row, below, g, bit, codes) & fresh; ridge != 0;
         ridge &= ridge - 1) {
      const int i = LowestSetBit(ridge);
      const int removable = table[codes[i]];
      out[g + i] = removable ? 255 : out[g + i];
      count += removable;
    }
  };
  for (; x + 17 <= width; x += 16) group(x, x);
  // The rest of the row as one group ending at width - 2, its first lanes
  // already done.
  if (x <= width - 2) {
    group(width - 17, x);
    x = width - 1;
  }
  *removed += count;
  return x;
}

}  // namespace vamor
