// SmallQuotient on eight lanes for its test, in a file of its own compiled
// for AVX2.
#include "core/simd_avx2.h"

namespace vamor {

void SmallQuotientLanes(const int32_t* n, const int32_t* d, const int32_t* skip, int32_t* q) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(q),
                      SmallQuotient(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(n)),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)),
                                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(skip))));
}

}  // namespace vamor
