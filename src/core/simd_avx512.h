// The AVX-512 intrinsics, for the AVX-512 kernels (*_avx512.cpp only,
// compiled for AVX-512); helpers they come to share belong here, with
// internal linkage as in core/simd_avx2.h.
#pragma once

// GCC 12's intrinsics pass a self-initialised placeholder as the unused
// source of their unmasked forms, which its -Wuninitialized and
// -Wmaybe-uninitialized report wherever they are inlined; the warnings are
// kept off inside those headers alone (the state is taken where a warning's
// code stands).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
