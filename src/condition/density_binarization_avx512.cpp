// The density-chosen threshold 64 pixels at a time with AVX-512, the pixels
// after the last whole group under a mask.
#include "condition/condition_kernels.h"
#include "core/simd_avx512.h"

namespace vamor {
namespace {

// d >= t for the bytes of d; a threshold outside 1..255 holds for all or none.
inline __mmask64 AtLeastValue(__m512i d, int t) {
  if (t <= 0) return ~__mmask64{0};
  if (t > 255) return 0;
  return _mm512_cmpge_epu8_mask(d, _mm512_set1_epi8(static_cast<char>(t)));
}

}  // namespace

int DensityThresholdAvx512(int width, const uint8_t* entry, const uint8_t* density,
                           const uint8_t* small, const uint8_t* mid, const uint8_t* large, int high,
                           int low, uint8_t* out) {
  for (int x = 0; x < width; x += 64) {
    const __mmask64 lanes =
        width - x >= 64 ? ~__mmask64{0} : _cvtu64_mask64(~uint64_t{0} >> (64 - (width - x)));
    const __m512i d = _mm512_maskz_loadu_epi8(lanes, density + x);
    const __mmask64 aboveLow = AtLeastValue(d, low);
    const __mmask64 aboveHigh = AtLeastValue(d, high);
    // The small mean, the middle one where low <= d < high, the large one
    // where d < low.
    __m512i m = _mm512_mask_loadu_epi8(_mm512_maskz_loadu_epi8(lanes, small + x),
                                       aboveLow & ~aboveHigh & lanes, mid + x);
    m = _mm512_mask_loadu_epi8(m, ~aboveLow & lanes, large + x);
    const __mmask64 at = _mm512_cmpge_epu8_mask(_mm512_maskz_loadu_epi8(lanes, entry + x), m);
    _mm512_mask_storeu_epi8(out + x, lanes, _mm512_maskz_mov_epi8(at, _mm512_set1_epi8(-1)));
  }
  return width;
}

}  // namespace vamor
