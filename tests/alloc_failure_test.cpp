// Memory running out in the middle of an extraction fails that call cleanly:
// the result says so, nothing is written to the caller's buffers, nothing
// leaks, and the next call works. This file is its own executable because
// it replaces the global operator new and delete: every allocation of the
// library passes through them, and the n-th one can be made to fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "core/allocation.h"
#include "core/row_image.h"
#include "pgm_reader.h"
#include "template/template_encoder.h"
#include "vamor.h"
#include "vamor_extract.h"

namespace {

// Allocation counter, armed only around the call under test so that the
// test framework's own allocations never fail.
std::atomic<bool> gArmed{false};
std::atomic<long> gCount{0};         // allocations since arming
std::atomic<long> gFailAt{0};        // 0: none fails
std::atomic<bool> gFailRest{false};  // also fail every one after gFailAt
std::atomic<long> gLive{0};          // blocks handed out and not yet released

bool ShouldFail() {
  if (!gArmed.load(std::memory_order_relaxed)) return false;
  const long n = ++gCount;
  const long at = gFailAt.load(std::memory_order_relaxed);
  return at != 0 && (n == at || (gFailRest.load(std::memory_order_relaxed) && n > at));
}

void* Take(size_t size, size_t alignment) {
  if (ShouldFail()) return nullptr;
  void* p = nullptr;
  if (alignment <= alignof(std::max_align_t)) {
    p = std::malloc(size == 0 ? 1 : size);
  } else {
    const size_t rounded = (std::max<size_t>(size, 1) + alignment - 1) / alignment * alignment;
    p = std::aligned_alloc(alignment, rounded);
  }
  if (p != nullptr) ++gLive;
  return p;
}

void Give(void* p) {
  if (p == nullptr) return;
  --gLive;
  std::free(p);
}

}  // namespace

void* operator new(size_t size) {
  void* p = Take(size, 0);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size) {
  void* p = Take(size, 0);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return Take(size, 0);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return Take(size, 0);
}
void* operator new(size_t size, std::align_val_t a) {
  void* p = Take(size, static_cast<size_t>(a));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t size, std::align_val_t a) {
  void* p = Take(size, static_cast<size_t>(a));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Take(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Take(size, static_cast<size_t>(a));
}
void operator delete(void* p) noexcept {
  Give(p);
}
void operator delete[](void* p) noexcept {
  Give(p);
}
void operator delete(void* p, size_t) noexcept {
  Give(p);
}
void operator delete[](void* p, size_t) noexcept {
  Give(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  Give(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  Give(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
  Give(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
  Give(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
  Give(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
  Give(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Give(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
  Give(p);
}

namespace {

// Runs `call` with allocation number `failAt` failing (0: none), and, with
// `failRest`, every later one too.
template <typename F>
void RunArmed(long failAt, bool failRest, F& call) {
  gCount = 0;
  gFailAt = failAt;
  gFailRest = failRest;
  gArmed = true;
  call();
  gArmed = false;
}

// RunArmed, returning the allocations the call made and the blocks it left
// behind. The blocks this thread keeps for reuse are released before and
// after: every raster and buffer of the call is then a fresh allocation that
// can fail, and every block the call took and did not give back counts as
// left behind.
template <typename F>
void Armed(long failAt, bool failRest, F call, long* allocations, long* leaked) {
  vamor::ReleaseKeptBlocks();
  const long liveBefore = gLive.load();
  RunArmed(failAt, failRest, call);
  vamor::ReleaseKeptBlocks();
  *allocations = gCount.load();
  *leaked = gLive.load() - liveBefore;
}

// The same for a call into the feature library, a shared library with kept
// blocks of its own: the call runs on a thread of its own, whose kept blocks
// go back when it ends.
template <typename F>
void ArmedOnThread(long failAt, bool failRest, F call, long* allocations, long* leaked) {
  const long liveBefore = gLive.load();
  std::thread worker([&] { RunArmed(failAt, failRest, call); });
  worker.join();
  *allocations = gCount.load();
  *leaked = gLive.load() - liveBefore;
}

// The smallest sample by default: a real fingerprint, so every stage has
// work to do.
vamor_tool::GreyImage LoadSample(
    const char* name =
        "elsegeinyangie-fingerprint-recognition_socofing-real_100__m_left_index_finger.pgm") {
  vamor_tool::GreyImage image;
  std::string error;
  const std::string path = std::string(VAMOR_SAMPLES_DIR) + "/" + name;
  EXPECT_TRUE(vamor_tool::ReadPgmFile(path, &image, &error)) << error;
  return image;
}

// Whether a call with one allocation failing recovered from it: a block
// that cannot be had is tried again once the blocks kept for reuse are
// released, and the call then allocates more than a call in which nothing
// fails (the released blocks are taken anew). With every later allocation
// failing too, nothing recovers.
bool Recovered(bool failRest, long made, long total) {
  return !failRest && made > total;
}

// The allocation numbers to fail: all of them when there are few, else an
// even spread that still includes the first and the last.
std::vector<long> FailurePoints(long total, long most) {
  std::vector<long> points;
  const long step = std::max(1L, total / most);
  for (long n = 1; n <= total; n += step) points.push_back(n);
  if (points.empty() || points.back() != total) points.push_back(total);
  return points;
}

TEST(AllocFailure, ExtractTemplateFailsCleanlyAtEveryAllocation) {
  const vamor_tool::GreyImage image = LoadSample();
  ASSERT_GT(image.width, 0);
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  ASSERT_NE(context, nullptr);
  const size_t bound = static_cast<size_t>(vamor::TemplateSizeBound(*context));
  ASSERT_GT(bound, 0u);

  std::vector<uint8_t> expected(bound, 0);
  int expectedLen = 0;
  int expectedResult = 0;
  long total = 0;
  long leaked = 0;
  Armed(
      0, false,
      [&] {
        expectedResult = vamor::ExtractTemplate(image.width, image.height, image.pixels.data(), 500,
                                                expected.data(), &expectedLen, context);
      },
      &total, &leaked);
  ASSERT_TRUE(expectedResult == vamor::kResultOk || expectedResult == vamor::kResultNotPassed);
  ASSERT_GT(total, 0);
  EXPECT_EQ(leaked, 0);
  RecordProperty("allocations", static_cast<int>(total));

  long recovered = 0;
  for (bool failRest : {false, true}) {
    for (long n : FailurePoints(total, 1500)) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) +
                   (failRest ? " and all after it" : ""));
      std::vector<uint8_t> out(bound, 0x5a);
      int outLen = -9;
      int result = 0;
      long made = 0;
      Armed(
          n, failRest,
          [&] {
            result = vamor::ExtractTemplate(image.width, image.height, image.pixels.data(), 500,
                                            out.data(), &outLen, context);
          },
          &made, &leaked);
      ASSERT_EQ(leaked, 0);
      if (Recovered(failRest, made, total)) {
        // The blocks kept for reuse were released and the allocation tried
        // again: the call ends as if nothing had failed.
        ASSERT_EQ(result, expectedResult);
        ASSERT_EQ(outLen, expectedLen);
        ASSERT_TRUE(std::equal(expected.begin(), expected.begin() + expectedLen, out.begin()));
        ++recovered;
        continue;
      }
      ASSERT_EQ(result, vamor::kResultOutOfMemory);
      ASSERT_EQ(outLen, -9);
      ASSERT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0x5a; }));
    }
  }
  // Both ends were seen: failures before any block was kept fail the call,
  // later ones are recovered from.
  EXPECT_GT(recovered, 0);
  EXPECT_LT(recovered, total);

  // The library is as good as new afterwards.
  std::vector<uint8_t> again(bound, 0);
  int againLen = 0;
  EXPECT_EQ(vamor::ExtractTemplate(image.width, image.height, image.pixels.data(), 500,
                                   again.data(), &againLen, context),
            expectedResult);
  EXPECT_EQ(againLen, expectedLen);
  EXPECT_EQ(again, expected);
  vamor::FreeExtractContext(context);
}

TEST(AllocFailure, GetImgQualityReturnsZeroAndRecovers) {
  const vamor_tool::GreyImage image = LoadSample();
  ASSERT_GT(image.width, 0);
  int quality = -1;
  long total = 0;
  long leaked = 0;
  Armed(
      0, false, [&] { quality = GetImgQuality(image.width, image.height, image.pixels.data()); },
      &total, &leaked);
  ASSERT_GT(total, 1);
  EXPECT_EQ(leaked, 0);

  // Allocation 1 is the call's own context. Without it the call goes on with
  // the shared default context, which has the same settings: the same score.
  // Every later failure is out of memory during the extraction, score 0,
  // unless the allocation succeeded when tried again.
  for (long n : FailurePoints(total, 800)) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
    int q = -1;
    long made = 0;
    Armed(
        n, false, [&] { q = GetImgQuality(image.width, image.height, image.pixels.data()); }, &made,
        &leaked);
    ASSERT_EQ(q, n == 1 || Recovered(false, made, total) ? quality : 0);
    ASSERT_EQ(leaked, 0);
  }
  EXPECT_EQ(GetImgQuality(image.width, image.height, image.pixels.data()), quality);
}

// The feature library (a shared library of its own, whose allocations pass
// through the operators above too): any failed allocation gives
// VAMOR_ERROR_OUT_OF_MEMORY, the caller's record unchanged, nothing leaked.
TEST(AllocFailure, FeatureLibraryReportsOutOfMemory) {
  const vamor_tool::GreyImage image = LoadSample();
  ASSERT_GT(image.width, 0);
  // Static records: a new and delete of them here, inlined into the
  // replaced operators above, would have GCC warn of free() on new'd memory.
  static VamorFeatures record;
  static VamorFeatures before;
  VamorFeatures* f = &record;
  long total = 0;
  long leaked = 0;
  int expected = 0;
  f->size = sizeof(VamorFeatures);
  ArmedOnThread(
      0, false,
      [&] {
        expected = VamorExtract(nullptr, image.width, image.height, image.pixels.data(), 500, f);
      },
      &total, &leaked);
  ASSERT_TRUE(expected == VAMOR_OK || expected == VAMOR_NOT_PASSED) << expected;
  ASSERT_GT(total, 2);
  EXPECT_EQ(leaked, 0);
  for (bool failRest : {false, true}) {
    for (long n : FailurePoints(total, 400)) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) +
                   (failRest ? " and all after it" : ""));
      std::memset(f, 0x5a, sizeof(VamorFeatures));
      f->size = sizeof(VamorFeatures);
      std::memcpy(&before, f, sizeof(VamorFeatures));
      int result = 0;
      VamorFeatures* owned = nullptr;
      int ownedResult = 0;
      long made = 0;
      ArmedOnThread(
          n, failRest,
          [&] {
            result = VamorExtract(nullptr, image.width, image.height, image.pixels.data(), 500, f);
          },
          &made, &leaked);
      ASSERT_EQ(leaked, 0);
      if (Recovered(failRest, made, total)) {
        ASSERT_EQ(result, expected);
      } else {
        ASSERT_EQ(result, VAMOR_ERROR_OUT_OF_MEMORY);
        ASSERT_EQ(std::memcmp(&before, f, sizeof(VamorFeatures)), 0);
      }
      ArmedOnThread(
          n, failRest,
          [&] {
            ownedResult = VamorExtractNew(nullptr, image.width, image.height, image.pixels.data(),
                                          500, &owned);
          },
          &made, &leaked);
      // The library-owned record is one allocation more, taken first.
      if (Recovered(failRest, made, total + 1)) {
        ASSERT_EQ(ownedResult, expected);
        ASSERT_NE(owned, nullptr);
        VamorFreeFeatures(owned);
      } else {
        ASSERT_EQ(ownedResult, VAMOR_ERROR_OUT_OF_MEMORY);
        ASSERT_EQ(owned, nullptr);
        ASSERT_EQ(leaked, 0);
      }
    }
  }
  VamorContext* context = nullptr;
  ArmedOnThread(
      1, false, [&] { context = VamorCreateContext(); }, &total, &leaked);
  EXPECT_EQ(context, nullptr);
  EXPECT_EQ(leaked, 0);
}

// Once a thread has made a call, the next calls of the same kind take their
// rasters and scratch buffers from the blocks the thread kept: a handful of
// allocations per call, where there used to be one per raster row.
TEST(Allocations, FewPerCallOnceAThreadHasMadeOne) {
  struct Kind {
    const char* name;
    int call;  // 0 GetImgQuality, 1 the quality-only path, 2 ExtractTemplate
  };
  const Kind kinds[] = {{"GetImgQuality", 0}, {"quality only", 1}, {"ExtractTemplate", 2}};
  const char* const samples[] = {
      "elsegeinyangie-fingerprint-recognition_socofing-real_100__m_left_index_finger.pgm",
      "kozyilmaz-biokey_fvc2002-db1-b_101_1.pgm"};
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  ASSERT_NE(context, nullptr);
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  for (const char* sample : samples) {
    const vamor_tool::GreyImage image = LoadSample(sample);
    ASSERT_GT(image.width, 0);
    for (const Kind& kind : kinds) {
      SCOPED_TRACE(std::string(kind.name) + " on " + sample);
      auto call = [&] {
        int length = 0;
        vamor::ExtractOptions options;
        options.qualityOnly = kind.call == 1;
        if (kind.call == 0) {
          GetImgQuality(image.width, image.height, image.pixels.data());
        } else {
          vamor::ExtractTemplateWith(image.width, image.height, image.pixels.data(), 500,
                                     out.data(), &length, context, nullptr, options);
        }
      };
      vamor::ReleaseKeptBlocks();
      long first = 0;
      long later = 0;
      const long liveBefore = gLive.load();
      RunArmed(0, false, call);
      first = gCount.load();
      for (int i = 0; i < 3; ++i) {
        RunArmed(0, false, call);
        later = std::max(later, gCount.load());
      }
      EXPECT_LE(later, 50);
      EXPECT_LT(later, first);
      // What stays between calls is the kept blocks, within their bounds.
      size_t keptBytes = 0;
      const long stayed = gLive.load() - liveBefore;
      EXPECT_EQ(stayed, vamor::KeptBlocks(&keptBytes));
      EXPECT_LE(keptBytes, vamor::kKeptBytes);
      RecordProperty(std::string(kind.name) + " " + std::to_string(image.width) + "x" +
                         std::to_string(image.height),
                     std::to_string(first) + " then " + std::to_string(later));
    }
  }
  vamor::ReleaseKeptBlocks();
  vamor::FreeExtractContext(context);
}

// Blocks kept for reuse never make a raster fail that could be had: when a
// new block cannot be allocated, the kept ones are released and the
// allocation is tried once more. With nothing kept, the failure stands.
TEST(AllocFailure, KeptBlocksAreReleasedBeforeARasterFails) {
  vamor::ReleaseKeptBlocks();
  const long liveBefore = gLive.load();
  vamor::FreeRowImage(vamor::AllocRowImage(64, 64), 64);
  ASSERT_EQ(vamor::KeptBlocks(nullptr), 1);
  vamor::RowImage large = nullptr;
  auto allocLarge = [&] { large = vamor::AllocRowImage(1000, 1000); };
  RunArmed(1, false, allocLarge);
  EXPECT_NE(large, nullptr);
  EXPECT_EQ(gCount.load(), 2);
  EXPECT_EQ(vamor::KeptBlocks(nullptr), 0);
  vamor::FreeRowImage(large, 1000);
  vamor::ReleaseKeptBlocks();
  EXPECT_EQ(gLive.load(), liveBefore);

  vamor::RowImage none = nullptr;
  long made = 0;
  long leaked = 0;
  Armed(
      1, false, [&] { none = vamor::AllocRowImage(1000, 1000); }, &made, &leaked);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(leaked, 0);
}

TEST(AllocFailure, DefaultContextKeepsTheFallbackSetting) {
  // When a call falls back to the shared default context, its parameter
  // change (no direction grid) lands there and stays for later callers.
  vamor::ExtractContext* shared = vamor::DefaultContext();
  ASSERT_NE(shared, nullptr);
  shared->templateGrid = 1;
  const uint8_t pixels[16 * 16] = {};
  long made = 0;
  long leaked = 0;
  Armed(
      1, false, [&] { GetImgQuality(16, 16, pixels); }, &made, &leaked);
  EXPECT_EQ(shared->templateGrid, 0);
  EXPECT_EQ(leaked, 0);
  shared->templateGrid = 1;
}

}  // namespace
