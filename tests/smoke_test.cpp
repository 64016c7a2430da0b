/*
 * Checks a single axis-aligned DirAtan call, with no image or SIMD level set up.
 */
#include <gtest/gtest.h>

#include "core/angles.h"

TEST(Smoke, DirAtanAxes) {
  EXPECT_EQ(vamor::DirAtan(0, 0, 10, 0), 0);
}
