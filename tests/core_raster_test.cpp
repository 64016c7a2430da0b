// Rasters: allocation, release, copies, the scoped owner, the blocks a thread
// keeps for its next rasters; and CompactMinutiae.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "core/allocation.h"
#include "core/feature_set.h"
#include "core/row_image.h"

// Every allocation of the library goes through operator new; counting the
// live blocks here shows what a raster takes and gives back. The counting
// replacement changes nothing else for the other tests of this binary.
namespace {
std::atomic<long> liveBlocks{0};
}  // namespace

// These replace the global allocation functions, so free() here pairs with
// the malloc() above; GCC cannot see that and warns at the inlined calls.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t bytes) {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) throw std::bad_alloc();
  ++liveBlocks;
  return p;
}
void* operator new[](size_t bytes) {
  return ::operator new(bytes);
}
void* operator new(size_t bytes, const std::nothrow_t&) noexcept {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p != nullptr) ++liveBlocks;
  return p;
}
void* operator new[](size_t bytes, const std::nothrow_t& tag) noexcept {
  return ::operator new(bytes, tag);
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  --liveBlocks;
  std::free(p);
}
void operator delete[](void* p) noexcept {
  ::operator delete(p);
}
void operator delete(void* p, size_t) noexcept {
  ::operator delete(p);
}
void operator delete[](void* p, size_t) noexcept {
  ::operator delete(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  ::operator delete(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  ::operator delete(p);
}

namespace {

using namespace vamor;

// The blocks the library holds: those this thread keeps for reuse are
// released first, so what is left is what a raster still owns.
long LiveBlocks() {
  ReleaseKeptBlocks();
  return liveBlocks.load();
}

TEST(RowImage, RowsAreDistinctAlignedZeroFilledAndReleased) {
  const int width = 37;
  const int height = 23;
  std::vector<uint8_t*> rows;
  rows.reserve(height);  // before counting: the test's own blocks stay out
  const long before = LiveBlocks();
  RowImage image = AllocRowImage(width, height);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(LiveBlocks() - before, 1);  // the row table and the rows are one block
  for (int y = 0; y < height; ++y) {
    rows.push_back(image[y]);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image[y]) % 16, 0u) << y;
    // The rows do not overlap the row table.
    EXPECT_TRUE(image[y] >= reinterpret_cast<uint8_t*>(image + height) ||
                image[y] + width <= reinterpret_cast<uint8_t*>(image));
    for (int x = 0; x < width; ++x) ASSERT_EQ(image[y][x], 0) << x << "," << y;
  }
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(std::unique(rows.begin(), rows.end()), rows.end());
  // Each row holds its own width bytes: writing all of them leaves the others intact.
  for (int y = 0; y < height; ++y) std::memset(image[y], y + 1, width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) ASSERT_EQ(image[y][x], y + 1) << x << "," << y;
  }
  FreeRowImage(image, height);
  EXPECT_EQ(LiveBlocks(), before);
}

TEST(RowImage, EmptyShapes) {
  const long before = LiveBlocks();
  // No rows: only the (empty) row table exists, and it is released.
  RowImage none = AllocRowImage(10, 0);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(LiveBlocks() - before, 1);
  FreeRowImage(none, 0);
  // Rows of no bytes are still distinct.
  RowImage thin = AllocRowImage(0, 3);
  ASSERT_NE(thin, nullptr);
  EXPECT_NE(thin[0], thin[1]);
  FreeRowImage(thin, 3);
  FreeRowImage(nullptr, 5);
  EXPECT_EQ(LiveBlocks(), before);
}

TEST(RowImage, CopyTakesWidthBytesOfEachRow) {
  ScopedRowImage src(5, 3);
  ScopedRowImage dst(6, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) src.get()[y][x] = static_cast<uint8_t>(10 * y + x);
    std::memset(dst.get()[y], 0xEE, 6);
  }
  CopyRowImage(5, 3, src, dst);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.get()[y][x], 10 * y + x);
    EXPECT_EQ(dst.get()[y][5], 0xEE) << "byte past the width written in row " << y;
  }
  CopyRowImage(5, 0, src, dst);  // no rows: nothing happens
  CopyRowImage(5, -2, src, dst);
  CopyRowImage(0, 3, src, dst);
  EXPECT_EQ(dst.get()[0][0], 0);
}

TEST(RowImage, ScopedOwnerReleasesOnceAcrossMoves) {
  const long before = LiveBlocks();
  {
    ScopedRowImage a(8, 8);
    a.get()[7][7] = 9;
    ScopedRowImage b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get()[7][7], 9);
    ScopedRowImage c(4, 4);
    c = std::move(b);  // c's old raster is released here
    EXPECT_EQ(c.get()[7][7], 9);
    c.Reset();
    EXPECT_FALSE(c);
  }
  EXPECT_EQ(LiveBlocks(), before);
}

// A raster given back is kept by its thread and taken again by the next one
// that fits, zero-filled however it was left; nothing new is allocated.
TEST(KeptBlocks, ReuseOnTheSameThreadIsZeroFilled) {
  const long before = LiveBlocks();
  RowImage first = AllocRowImage(300, 200);
  ASSERT_NE(first, nullptr);
  for (int y = 0; y < 200; ++y) std::memset(first[y], 0xA5, 300);
  FreeRowImage(first, 200);
  size_t keptBytes = 0;
  EXPECT_EQ(KeptBlocks(&keptBytes), 1);
  EXPECT_GE(keptBytes, 300u * 200u);
  const long held = liveBlocks.load();
  RowImage second = AllocRowImage(300, 200);
  ASSERT_EQ(second, first);
  EXPECT_EQ(liveBlocks.load(), held);
  EXPECT_EQ(KeptBlocks(nullptr), 0);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 300; ++x) ASSERT_EQ(second[y][x], 0) << x << "," << y;
  }
  // A much smaller raster does not take a large kept block; a slightly
  // smaller one does.
  FreeRowImage(second, 200);
  RowImage small = AllocRowImage(30, 20);
  EXPECT_NE(small, second);
  EXPECT_EQ(KeptBlocks(nullptr), 1);
  RowImage near = AllocRowImage(290, 200);
  EXPECT_EQ(near, second);
  FreeRowImage(small, 20);
  FreeRowImage(near, 200);
  EXPECT_EQ(LiveBlocks(), before);
}

// What a thread keeps stays within its bounds, however many rasters it gives
// back, and those given back last are the ones kept.
TEST(KeptBlocks, KeptSetIsBounded) {
  std::vector<RowImage> many(kKeptBlocks + 8);
  const long held = LiveBlocks();
  for (size_t i = 0; i < many.size(); ++i) many[i] = AllocRowImage(64, 16 + static_cast<int>(i));
  for (RowImage image : many) FreeRowImage(image, 0);
  size_t bytes = 0;
  EXPECT_EQ(KeptBlocks(&bytes), kKeptBlocks);
  EXPECT_LE(bytes, kKeptBytes);
  // The first eight given back were let go; each later raster's block is
  // kept and taken again by a raster of its size, with no new allocation.
  const long keptLive = liveBlocks.load();
  EXPECT_EQ(keptLive - held, kKeptBlocks);
  for (size_t i = 8; i < many.size(); ++i) {
    EXPECT_EQ(AllocRowImage(64, 16 + static_cast<int>(i)), many[i]) << i;
  }
  EXPECT_EQ(liveBlocks.load(), keptLive);
  EXPECT_EQ(KeptBlocks(nullptr), 0);
  for (size_t i = 8; i < many.size(); ++i) FreeRowImage(many[i], 0);
  // Large blocks push out what they have no room beside.
  const int side = 2048;
  for (int i = 0; i < 3; ++i) {
    RowImage big = AllocRowImage(side, side / 2 + i);
    ASSERT_NE(big, nullptr);
    FreeRowImage(big, side / 2 + i);
    EXPECT_LE(KeptBlocks(&bytes), kKeptBlocks);
    EXPECT_LE(bytes, kKeptBytes);
  }
  EXPECT_EQ(LiveBlocks(), held);
}

// Beyond kKeptBytes a thread keeps what its last call had out at once: a call
// like it takes every block again, and a smaller call, when it ends, lets
// the rest go.
TEST(KeptBlocks, BoundFollowsTheLastCall) {
  const long held = LiveBlocks();
  const int side = 2048;
  auto largeCall = [&] {
    std::vector<RowImage> rasters;
    for (int i = 0; i < 3; ++i) rasters.push_back(AllocRowImage(side, side + i));
    for (RowImage r : rasters) ASSERT_NE(r, nullptr);
    for (size_t i = 0; i < rasters.size(); ++i)
      FreeRowImage(rasters[i], side + static_cast<int>(i));
  };
  largeCall();
  size_t bytes = 0;
  EXPECT_EQ(KeptBlocks(&bytes), 3);
  EXPECT_GT(bytes, kKeptBytes);
  EXPECT_GE(KeptBytesBound(), bytes);
  const long kept = liveBlocks.load();
  largeCall();
  EXPECT_EQ(liveBlocks.load(), kept);
  EXPECT_EQ(KeptBlocks(nullptr), 3);
  // One raster larger than kKeptBytes on its own is kept too.
  FreeRowImage(AllocRowImage(side, side * 2 + 1), side * 2 + 1);
  EXPECT_GT(KeptBlocks(&bytes), 0);
  EXPECT_GE(bytes, size_t{side} * (side * 2 + 1));
  FreeRowImage(AllocRowImage(100, 100), 100);
  EXPECT_LE(KeptBlocks(&bytes), kKeptBlocks);
  EXPECT_LE(bytes, kKeptBytes);
  EXPECT_EQ(KeptBytesBound(), kKeptBytes);
  EXPECT_EQ(LiveBlocks(), held);
}

#if defined(__SANITIZE_ADDRESS__)
// Rows share one block, yet a write just past a row, or into a raster given
// back, is still reported under AddressSanitizer.
TEST(KeptBlocksDeathTest, TouchesPastARowOrOfAKeptBlockAreReported) {
  for (int width : {16, 37, 400}) {
    SCOPED_TRACE(width);
    RowImage image = AllocRowImage(width, 3);
    ASSERT_NE(image, nullptr);
    uint8_t* volatile pastRow = image[1] + width;
    EXPECT_DEATH(*pastRow = 1, "");
    uint8_t* volatile keptRow = image[1];
    FreeRowImage(image, 3);
    EXPECT_DEATH(*keptRow = 1, "");
  }
  ReleaseKeptBlocks();
}
#endif

// A thread's kept blocks go back when the thread ends.
TEST(KeptBlocks, ReleasedWhenTheThreadEnds) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  GTEST_SKIP() << "this build has no threads";
#endif
  const long before = LiveBlocks();
  std::thread worker([] {
    for (int i = 0; i < 5; ++i) {
      ScopedRowImage image(100 + 50 * i, 80);
      image.get()[79][99] = 1;
    }
  });
  worker.join();
  EXPECT_EQ(liveBlocks.load(), before);
}

TEST(FeatureSet, CompactMinutiaeKeepsOrderAndFields) {
  std::unique_ptr<FeatureSet> fs(new FeatureSet);
  std::memset(fs.get(), 0, sizeof(FeatureSet));
  const int dirs[] = {10, -1, 20, -45, 30};
  for (int i = 0; i < 5; ++i) {
    fs->minutiaX[i] = 100 + i;
    fs->minutiaY[i] = 200 + i;
    fs->minutiaDir[i] = dirs[i];
    fs->minutiaType[i] = i & 1;
    fs->minutiaSpread[i] = 50 + i;
  }
  fs->minutiaCount = 5;
  CompactMinutiae(fs.get());
  ASSERT_EQ(fs->minutiaCount, 3);
  const int from[] = {0, 2, 4};
  for (int k = 0; k < 3; ++k) {
    const int i = from[k];
    EXPECT_EQ(fs->minutiaX[k], 100 + i);
    EXPECT_EQ(fs->minutiaY[k], 200 + i);
    EXPECT_EQ(fs->minutiaDir[k], dirs[i]);
    EXPECT_EQ(fs->minutiaType[k], i & 1);
    EXPECT_EQ(fs->minutiaSpread[k], 50 + i);
  }
}

TEST(FeatureSet, CompactMinutiaeCounts) {
  std::unique_ptr<FeatureSet> fs(new FeatureSet);
  std::memset(fs.get(), 0, sizeof(FeatureSet));
  // All deleted, whatever the cause.
  const int causes[] = {-20, -666, -15, -45, -25, -1};
  for (int i = 0; i < 6; ++i) fs->minutiaDir[i] = causes[i];
  fs->minutiaCount = 6;
  CompactMinutiae(fs.get());
  EXPECT_EQ(fs->minutiaCount, 0);
  // A negative count is repaired to 0.
  fs->minutiaCount = -3;
  CompactMinutiae(fs.get());
  EXPECT_EQ(fs->minutiaCount, 0);
  // A count above the capacity reads no entry past it.
  for (int i = 0; i < kMaxMinutiae; ++i) fs->minutiaDir[i] = i % 240;
  fs->minutiaCount = kMaxMinutiae + 100;
  CompactMinutiae(fs.get());
  EXPECT_EQ(fs->minutiaCount, kMaxMinutiae);
}

}  // namespace
