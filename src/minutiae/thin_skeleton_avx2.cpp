// Thinning sub-pass rows 32 pixels at a time with AVX2.
#include "core/simd_avx2.h"
#include "minutiae/minutiae_kernels.h"

namespace vamor {
namespace {

inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// weight where p holds a ridge pixel (0), else 0.
inline __m256i RidgeBits(const uint8_t* p, __m256i weight) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(Load32(p), _mm256_setzero_si256()), weight);
}

}  // namespace

// Pixels from x of one row, 32 at a time (the loads reach g - 1 .. g + 32 of
// a group at g): each neighbourhood code as above, then its table entry
// looked up in the table held as a 256-bit map (byte code / 8, bit code % 8)
// with byte shuffles. Removed pixels become 255 in out. Returns the first x
// not done; *removed counts the pixels removed.
int ThinRowAvx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* out, const uint8_t* bit, const uint8_t* bitmap, int x, int* removed) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i mapLow =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bitmap)));
  const __m256i mapHigh =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bitmap + 16)));
  const __m256i bitOfIndex =
      _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                       32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  __m256i weight[8];
  for (int k = 0; k < 8; ++k) weight[k] = _mm256_set1_epi8(static_cast<char>(bit[k]));
  // The removals among pixels g .. g + 31, written into out; returns a bit
  // per removed pixel.
  auto group = [&](int g) {
    __m256i code =
        _mm256_or_si256(RidgeBits(above + g, weight[0]), RidgeBits(above + g + 1, weight[1]));
    code = _mm256_or_si256(code, _mm256_or_si256(RidgeBits(row + g + 1, weight[2]),
                                                 RidgeBits(below + g + 1, weight[3])));
    code = _mm256_or_si256(code, _mm256_or_si256(RidgeBits(below + g, weight[4]),
                                                 RidgeBits(below + g - 1, weight[5])));
    code = _mm256_or_si256(code, _mm256_or_si256(RidgeBits(row + g - 1, weight[6]),
                                                 RidgeBits(above + g - 1, weight[7])));
    // Byte code / 8 of the map: its low four bits pick within a half, bit 4
    // picks the half.
    const __m256i index = _mm256_and_si256(_mm256_srli_epi16(code, 3), _mm256_set1_epi8(31));
    const __m256i high = _mm256_cmpgt_epi8(index, _mm256_set1_epi8(15));
    const __m256i entry = _mm256_blendv_epi8(_mm256_shuffle_epi8(mapLow, index),
                                             _mm256_shuffle_epi8(mapHigh, index), high);
    const __m256i mask =
        _mm256_shuffle_epi8(bitOfIndex, _mm256_and_si256(code, _mm256_set1_epi8(7)));
    const __m256i listed = _mm256_cmpeq_epi8(_mm256_and_si256(entry, mask), mask);
    const __m256i remove = _mm256_and_si256(listed, _mm256_cmpeq_epi8(Load32(row + g), zero));
    const unsigned lanes = static_cast<unsigned>(_mm256_movemask_epi8(remove));
    if (lanes != 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g),
                          _mm256_or_si256(Load32(out + g), remove));
    }
    return lanes;
  };
  int count = 0;
  for (; x + 33 <= width; x += 32) count += __builtin_popcount(group(x));
  // The rest of the row as one group ending at width - 2, overlapping pixels
  // already done: their codes come from the unchanged copies, so writing
  // them again changes nothing, and only the new pixels are counted.
  if (x <= width - 2 && width >= 34) {
    const int g = width - 33;
    count += __builtin_popcount(group(g) & ~((1u << (x - g)) - 1));
    x = width - 1;
  }
  *removed += count;
  return x;
}

}  // namespace vamor
