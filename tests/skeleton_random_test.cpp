// The skeleton stages on random rasters of every small size: they must stay
// inside the raster (run under AddressSanitizer to see it) and keep their
// promises about what they change.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "minutiae/minutiae.h"
#include "skeleton_drawing.h"

namespace {

using namespace vamor;
using vamor_test::Canvas;

// Binary blobs, random bytes, or a thinned blob picture.
void RandomRaster(std::mt19937& rng, Canvas* c, int kind) {
  const int w = c->width(), h = c->height();
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t v = 255;
      if (kind == 0) v = rng() % 3 == 0 ? 0 : 255;
      if (kind == 1) v = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
      if (kind == 2) v = rng() % 2 ? 0 : 255;
      c->Set(x, y, v);
    }
  }
  if (kind == 2) ThinSkeleton(w, h, c->image(), 12);
}

void RandomMask(std::mt19937& rng, Canvas* m) {
  const int background = static_cast<int>(rng() % 4);  // 0: all foreground
  for (int y = 0; y < m->height(); ++y) {
    for (int x = 0; x < m->width(); ++x) {
      uint8_t v = static_cast<uint8_t>(rng() % 128);
      if (background != 0 && rng() % (8 * background) == 0) v |= 128;
      m->Set(x, y, v);
    }
  }
}

TEST(SkeletonStagesOnRandomRasters, StayInsideAndKeepTheirContracts) {
  std::mt19937 rng(777);
  auto fs = std::make_unique<FeatureSet>();
  for (int trial = 0; trial < 600; ++trial) {
    const int w = 1 + static_cast<int>(rng() % (trial < 300 ? 12 : 90));
    const int h = 1 + static_cast<int>(rng() % (trial < 300 ? 12 : 90));
    const int kind = trial % 3;
    Canvas skeleton(w, h);
    Canvas mask(w, h);
    Canvas grey(w, h);
    RandomRaster(rng, &skeleton, kind);
    RandomMask(rng, &mask);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) grey.Set(x, y, static_cast<uint8_t>(rng()));
    }

    // Thinning only ever writes 255, and never on the outermost rows and
    // columns.
    const auto before = skeleton.Bytes();
    ThinSkeleton(w, h, skeleton.image(), 12);
    const auto thinned = skeleton.Bytes();
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const size_t i = static_cast<size_t>(y) * w + x;
        if (thinned[i] == before[i]) continue;
        ASSERT_EQ(thinned[i], 255);
        ASSERT_TRUE(x > 0 && y > 0 && x < w - 1 && y < h - 1);
      }
    }

    BridgeRidgeGaps(w, h, skeleton.image(), mask.image());
    CleanSkeletonJunctions(w, h, skeleton.image(), mask.image());

    // Tracing with restore leaves any ridge pixel's surroundings unchanged.
    if (w > 4 && h > 4) {
      const auto cleaned = skeleton.Bytes();
      for (int probe = 0; probe < 20; ++probe) {
        const int x = static_cast<int>(rng() % w), y = static_cast<int>(rng() % h);
        if (!skeleton.Ridge(x, y)) continue;
        JunctionTrace t;
        TraceJunctionBranches(w, h, skeleton.image(), x, y, &t, 1);
        ASSERT_LE(t.branchCount, 3);
        ASSERT_EQ(skeleton.Bytes(), cleaned) << "trial " << trial;
      }
    }

    const auto repaired = skeleton.Bytes();
    DetectMinutiae(w, h, skeleton.image(), mask.image(), fs.get());
    ASSERT_EQ(skeleton.Bytes(), repaired) << "detection restores every trace";
    ASSERT_LE(fs->minutiaCount, kMaxMinutiae);
    for (int i = 0; i < fs->minutiaCount; ++i) {
      ASSERT_GE(fs->minutiaX[i], 2);
      ASSERT_LE(fs->minutiaX[i], w - 3);
      ASSERT_GE(fs->minutiaY[i], 2);
      ASSERT_LE(fs->minutiaY[i], h - 3);
      ASSERT_GE(fs->minutiaSpread[i], 0);
      ASSERT_LE(fs->minutiaSpread[i], 255);
      const int d = fs->minutiaDir[i];
      ASSERT_TRUE((d >= 0 && d < 240) || d == -20 || d == -666) << d;
    }
    FilterMinutiae(w, h, grey.image(), mask.image(), fs.get(), 1, 1);
    CompactMinutiae(fs.get());
    for (int i = 0; i < fs->minutiaCount; ++i) {
      ASSERT_GE(fs->minutiaDir[i], 0);
      // Survivors have their whole 21 by 21 window inside and in foreground.
      ASSERT_GE(fs->minutiaX[i], 10);
      ASSERT_LE(fs->minutiaX[i], w - 11);
    }
  }
}

}  // namespace
