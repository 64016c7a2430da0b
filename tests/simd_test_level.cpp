// Applies VAMOR_TEST_SIMD before the first test (see simd_test_level.h).
#include "simd_test_level.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vamor {

// Turns the environment variable into a level and, through a gtest environment registered during
// static initialisation, puts that level in force before any test body runs; a fixture that
// changes the level calls TestSimdLevel again to get back to it.
SimdLevel TestSimdLevel() {
  const char* name = std::getenv("VAMOR_TEST_SIMD");
  if (name == nullptr || *name == '\0') return SimdLevel::Avx512;
  if (std::strcmp(name, "plain") == 0) return SimdLevel::Plain;
  if (std::strcmp(name, "sse2") == 0) return SimdLevel::Sse2;
  if (std::strcmp(name, "avx2") == 0) return SimdLevel::Avx2;
  if (std::strcmp(name, "avx512") == 0) return SimdLevel::Avx512;
  std::fprintf(stderr, "VAMOR_TEST_SIMD=%s: expected plain, sse2, avx2 or avx512\n", name);
  // A misspelt name ends the run, so a suite meant for one form cannot pass on another.
  std::exit(2);
}

namespace {

class SimdLevelEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const SimdLevel wanted = TestSimdLevel();
    const SimdLevel level = SetSimdLevelForTesting(wanted);
    // With the variable unset, Avx512 is only a ceiling, so a lower level goes unreported.
    if (level != wanted && std::getenv("VAMOR_TEST_SIMD") != nullptr) {
      std::fprintf(stderr, "VAMOR_TEST_SIMD: this build or processor runs level %d at most\n",
                   static_cast<int>(level));
    }
  }
};

::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SimdLevelEnvironment);

}  // namespace
}  // namespace vamor
