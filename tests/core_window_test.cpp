// The window engine's column sweep and the row ring against their direct
// definitions on random inputs: every width and radius around the border
// cases, each sum type, and every instruction-set level the machine offers.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/row_image.h"
#include "core/row_ring.h"
#include "core/simd.h"
#include "core/window_engine.h"
#include "flow/flow.h"
#include "simd_test_level.h"

namespace vamor {
namespace {

template <typename Sum, typename Make>
void CheckSweep(Make make) {
  std::mt19937 rng(5);
  for (int width = 1; width <= 70; ++width) {
    for (int radius : {0, 1, 2, 3, 7, 16, width - 1, width, width + 5, 200}) {
      if (radius < 0) continue;
      WindowColumns<Sum> window(width, radius);
      std::vector<Sum> values(static_cast<size_t>(width));
      for (int x = 0; x < width; ++x) window.columns()[x] = values[x] = make(rng);
      std::vector<Sum> out(static_cast<size_t>(width));
      window.Sweep(out.data());
      for (int x = 0; x < width; ++x) {
        Sum direct{};
        for (int c = std::max(0, x - radius); c <= std::min(width - 1, x + radius); ++c) {
          AddDifference(&direct, values[c], Sum{});
        }
        ASSERT_TRUE(std::memcmp(&direct, &out[x], sizeof direct) == 0)
            << "width " << width << " radius " << radius << " x " << x;
      }
    }
  }
}

class WindowEngine : public ::testing::Test {
 protected:
  void TearDown() override { SetSimdLevelForTesting(TestSimdLevel()); }
};

TEST_F(WindowEngine, SweepEqualsTheClippedColumnSumForEverySumType) {
  for (SimdLevel level : {SimdLevel::Plain, SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    if (SetSimdLevelForTesting(level) != level) continue;
    SCOPED_TRACE(static_cast<int>(level));
    // Column sums may be negative while rows are exchanged; int32_t sums take
    // the vector form.
    CheckSweep<int32_t>(
        [](std::mt19937& r) { return static_cast<int32_t>(r() % 200001) - 100000; });
    CheckSweep<int64_t>([](std::mt19937& r) { return static_cast<int64_t>(r()) << 20; });
    CheckSweep<NarrowDirectionalSums>([](std::mt19937& r) {
      return NarrowDirectionalSums{
          static_cast<int32_t>(r() % 5000), static_cast<int32_t>(r() % 5000),
          static_cast<int32_t>(r() % 5000), -static_cast<int32_t>(r() % 5000)};
    });
  }
}

TEST(RowRing, KeepsTheRowsAsTheyWereWhileThePassOverwritesThem) {
  std::mt19937 rng(9);
  for (int height : {1, 2, 3, 5, 17}) {
    for (int slots : {1, 2, 3, 4, 40}) {
      const int width = 13;
      ScopedRowImage image(width, height);
      std::vector<std::vector<uint8_t>> entry(static_cast<size_t>(height));
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) image.get()[y][x] = static_cast<uint8_t>(rng());
        entry[y].assign(image.get()[y], image.get()[y] + width);
      }
      // An in-place pass: each row is rewritten right after the ring has
      // taken the row below it; the last `slots` rows taken stay as they were.
      RowRing ring(width, height, slots);
      const int kept = std::min(slots, height);
      for (int y = 0; y < height; ++y) {
        ring.FillThrough(image.get(), y + 1);
        const int last = std::min(height - 1, y + 1);
        for (int r = std::max(0, last - kept + 1); r <= last; ++r) {
          ASSERT_EQ(0, std::memcmp(ring.Row(r), entry[r].data(), width))
              << "height " << height << " slots " << slots << " row " << r << " at " << y;
        }
        std::memset(image.get()[y], 0xEE, width);
      }
    }
  }
}

TEST(RowRing, HoldCopiesOnFirstUseAndRestartBeginsANewPass) {
  const int width = 4, height = 9;
  ScopedRowImage image(width, height);
  for (int y = 0; y < height; ++y) std::memset(image.get()[y], y, width);
  RowRing ring(width, height, 3);
  // Rows skipped by the pass are never copied; a row held once stays as it
  // was even after the image row changes.
  EXPECT_EQ(ring.Hold(image.get(), 4)[0], 4);
  image.get()[4][0] = 99;
  EXPECT_EQ(ring.Hold(image.get(), 4)[0], 4);
  EXPECT_EQ(ring.Hold(image.get(), 7)[0], 7);  // slot of row 4
  EXPECT_EQ(ring.Hold(image.get(), 4)[0], 99);
  ring.Restart();
  image.get()[4][0] = 42;
  EXPECT_EQ(ring.Hold(image.get(), 4)[0], 42);
  // Rows a pass computes go straight into their slots.
  BasicRowRing<int64_t> sums(2, 5, 3);
  for (int r = 0; r < 5; ++r) sums.Slot(r)[1] = 1000 * r;
  EXPECT_EQ(sums.Row(3)[1], 3000);
  EXPECT_EQ(sums.Row(4)[1], 4000);
}

}  // namespace
}  // namespace vamor
