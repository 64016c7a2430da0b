// SSE2, the vector baseline of every x86 build (the 32-bit Windows build
// included), and AVX2 for the few loops that gain most from it, chosen at
// run time. Code that uses either keeps a plain form for other processors;
// every form gives the same integers.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VAMOR_SSE2 1
#endif

#if defined(VAMOR_SSE2) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__)) && \
    !defined(VAMOR_NO_AVX2)
#include <immintrin.h>
// Functions marked VAMOR_TARGET_AVX2 are compiled for AVX2 and may only run
// when CpuHasAvx2() is true.
#define VAMOR_AVX2_DISPATCH 1
#define VAMOR_TARGET_AVX2 __attribute__((target("avx2")))
#endif

namespace vamor {

// True when the processor (and the system) runs AVX2 code.
bool CpuHasAvx2();

#ifdef VAMOR_AVX2_DISPATCH
// Eight 32-bit lanes 0..255 stored as eight bytes.
VAMOR_TARGET_AVX2 inline void StoreLaneBytes(__m256i v, uint8_t* out) {
  const __m256i words = _mm256_packs_epi32(v, v);
  const __m256i bytes = _mm256_packus_epi16(words, words);
  const uint32_t lo = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 0));
  const uint32_t hi = static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4));
  std::memcpy(out, &lo, 4);
  std::memcpy(out + 4, &hi, 4);
}
#endif

}  // namespace vamor

// Index of the lowest set bit of v != 0 (bit masks of vector compares).
inline int LowestSetBit(unsigned v) {
#if defined(__GNUC__)
  return __builtin_ctz(v);
#else
  int i = 0;
  while (!(v >> i & 1)) ++i;
  return i;
#endif
}
