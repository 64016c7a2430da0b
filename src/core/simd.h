// SSE2, the vector baseline of every x86 build (the 32-bit Windows build
// included). Code that uses it keeps a plain form for other processors;
// both give the same integers.
#pragma once

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define VAMOR_SSE2 1
#endif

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
