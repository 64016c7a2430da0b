// The instruction-set level the test binary runs the stages at: the highest
// this machine offers, or the one the environment variable VAMOR_TEST_SIMD
// names (plain, sse2, avx2 or avx512), so that the whole suite can run on
// each form:
//   VAMOR_TEST_SIMD=plain build/tests/vamor_tests
#pragma once

#include "core/simd.h"

namespace vamor {

SimdLevel TestSimdLevel();

}  // namespace vamor
