// Hostile sizes, resolutions and buffers at the library entry: every one
// gets a clean result, and a rejected image is rejected before any of its
// pixels is read.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "pgm_reader.h"
#include "template/template_encoder.h"
#include "vamor.h"

#if defined(__unix__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Bytes that the process may not touch in the way `protection` forbids: a
// read (PROT_NONE) or a write (PROT_READ) faults at once. Elsewhere a plain
// buffer, which only a sanitizer build watches.
class GuardedBuffer {
 public:
#if defined(__unix__)
  GuardedBuffer(size_t bytes, const uint8_t* content, int protection) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    size_ = (bytes + page - 1) / page * page;
    if (size_ == 0) size_ = page;
    void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<uint8_t*>(p);
    if (content != nullptr) std::memcpy(data_, content, bytes);
    mprotect(data_, size_, protection);
  }
  ~GuardedBuffer() {
    if (data_ != nullptr) munmap(data_, size_);
  }
#else
  GuardedBuffer(size_t bytes, const uint8_t* content, int) : fallback_(bytes ? bytes : 1) {
    if (content != nullptr) std::memcpy(fallback_.data(), content, bytes);
    data_ = fallback_.data();
  }
#endif
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  const uint8_t* data() const {
    return data_;
  }

 private:
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
#if !defined(__unix__)
  std::vector<uint8_t> fallback_;
#endif
};

#if defined(__unix__)
constexpr int kNoAccess = PROT_NONE;
constexpr int kReadOnly = PROT_READ;
#else
constexpr int kNoAccess = 0;
constexpr int kReadOnly = 0;
#endif

std::vector<uint8_t> Noise(size_t count, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> pixels(count);
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  return pixels;
}

// Dark and light stripes four pixels wide along a diagonal: ridge-like
// structure that reaches every stage.
std::vector<uint8_t> Stripes(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      pixels[static_cast<size_t>(y) * width + x] = ((x + y) / 4) % 2 ? 220 : 30;
    }
  }
  return pixels;
}

struct Size {
  int width;
  int height;
};

// Sizes that must be refused without touching the pixels: negative, zero,
// smaller than one 16 by 16 block, more pixels than the limit (also where the
// 32-bit product wraps round to a small or negative number).
const Size kRefusedSizes[] = {{-1, 5},
                              {5, -1},
                              {0, 0},
                              {0, 100},
                              {100, 0},
                              {INT_MIN, 1},
                              {1, INT_MIN},
                              {INT_MIN, INT_MIN},
                              {INT_MAX, INT_MAX},
                              {INT_MAX, 16},
                              {1, 1},
                              {15, 15},
                              {16, 15},
                              {15, 16},
                              {5000, 1},
                              {1, 5000},
                              {4096, 2049},
                              {2049, 4096},
                              {2897, 2897},
                              {46341, 46341},
                              {65536, 65536},
                              {65536, 32768},
                              {1 << 23, 16},
                              {16, 1 << 23},
                              {1 << 22, 2}};

TEST(HardeningEntry, RefusedSizesReturnZeroWithoutReadingPixels) {
  GuardedBuffer noAccess(64, nullptr, kNoAccess);
  ASSERT_NE(noAccess.data(), nullptr);
  for (const Size& s : kRefusedSizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    EXPECT_EQ(GetImgQuality(s.width, s.height, noAccess.data()), 0);
    EXPECT_EQ(GetImgQuality(s.width, s.height, nullptr), 0);
  }
}

TEST(HardeningEntry, RefusedSizesLeaveTemplateUntouched) {
  GuardedBuffer noAccess(64, nullptr, kNoAccess);
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  ASSERT_NE(context, nullptr);
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes, 0x5a);
  for (const Size& s : kRefusedSizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    int outLen = -9;
    EXPECT_EQ(vamor::ExtractTemplate(s.width, s.height, noAccess.data(), 500, out.data(), &outLen,
                                     context),
              vamor::kResultBadImage);
    EXPECT_EQ(outLen, -9);
  }
  EXPECT_EQ(std::vector<uint8_t>(vamor::kMaxTemplateBytes, 0x5a), out);
  vamor::FreeExtractContext(context);
}

TEST(HardeningEntry, LimitIsTheDocumentedPixelCount) {
  int w = 0;
  int h = 0;
  // 2^23 pixels is the most that is accepted, whatever the shape.
  EXPECT_TRUE(vamor::NormalizedSize(4096, 2048, 500, &w, &h));
  EXPECT_EQ(w, 4096);
  EXPECT_EQ(h, 2048);
  EXPECT_TRUE(vamor::NormalizedSize(2896, 2896, 500, &w, &h));
  EXPECT_FALSE(vamor::NormalizedSize(4096, 2049, 500, &w, &h));
  EXPECT_TRUE(vamor::NormalizedSize(16, 16, 500, &w, &h));
  // The resampled size is what counts: 2048 x 1024 at 250 dpi doubles to
  // 4096 x 2048, one more source row passes the limit.
  EXPECT_TRUE(vamor::NormalizedSize(2048, 1024, 250, &w, &h));
  EXPECT_FALSE(vamor::NormalizedSize(2048, 1025, 250, &w, &h));
  // A source side times its resampled side must fit 31 bits (the running
  // sums of the resampling); 46341 squared does not.
  EXPECT_TRUE(vamor::NormalizedSize(46340, 16, 500, &w, &h));
  EXPECT_FALSE(vamor::NormalizedSize(46341, 16, 500, &w, &h));
  EXPECT_FALSE(vamor::NormalizedSize(16, 46341, 500, &w, &h));
  // Sides whose 500 dpi size would overflow 32 bits.
  EXPECT_FALSE(vamor::NormalizedSize(INT_MAX, INT_MAX, 50, &w, &h));
}

// Images at the pixel limit run through every stage: all white gives every
// window sum of 8-bit values its largest value (and a uniform image scores
// 0); stripes of the other limiting shape reach the skeleton stages.
TEST(HardeningEntry, ImagesAtTheLimitAreScored) {
  const std::vector<uint8_t> white(size_t{4096} * 2048, 255);
  EXPECT_EQ(GetImgQuality(4096, 2048, white.data()), 0);
  const std::vector<uint8_t> stripes = Stripes(2896, 2896);
  const int q = GetImgQuality(2896, 2896, stripes.data());
  EXPECT_GE(q, 0);
  EXPECT_LE(q, 120);
}

TEST(HardeningEntry, BadResolutionAndNullBuffersChangeNothing) {
  const std::vector<uint8_t> pixels = Stripes(200, 200);
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  ASSERT_NE(context, nullptr);
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes, 0x5a);
  int outLen = -9;
  for (int dpi : {49, 5001, 0, -1, -500, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(dpi);
    EXPECT_EQ(vamor::ExtractTemplate(200, 200, pixels.data(), dpi, out.data(), &outLen, context),
              vamor::kResultBadResolution);
  }
  EXPECT_EQ(vamor::ExtractTemplate(200, 200, nullptr, 500, out.data(), &outLen, context),
            vamor::kResultBadImage);
  EXPECT_EQ(vamor::ExtractTemplate(200, 200, pixels.data(), 500, nullptr, &outLen, context),
            vamor::kResultBadImage);
  EXPECT_EQ(outLen, -9);
  EXPECT_EQ(vamor::ExtractTemplate(200, 200, pixels.data(), 500, out.data(), nullptr, context),
            vamor::kResultBadImage);
  EXPECT_EQ(std::vector<uint8_t>(vamor::kMaxTemplateBytes, 0x5a), out);
  vamor::FreeExtractContext(context);
}

TEST(HardeningEntry, ResolutionExtremesReachTheSmallestImage) {
  // At 5000 dpi a 160 x 160 image becomes the smallest accepted, 16 x 16;
  // one pixel less and it is refused before the pixels are read.
  const std::vector<uint8_t> pixels = Stripes(160, 160);
  GuardedBuffer noAccess(64, nullptr, kNoAccess);
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  ASSERT_NE(context, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(vamor::TemplateSizeBound(*context)));
  int outLen = 0;
  int r = vamor::ExtractTemplate(160, 160, pixels.data(), 5000, out.data(), &outLen, context);
  EXPECT_TRUE(r == vamor::kResultOk || r == vamor::kResultNotPassed) << r;
  EXPECT_GT(outLen, 0);
  EXPECT_LE(outLen, static_cast<int>(out.size()));
  EXPECT_EQ(vamor::ExtractTemplate(159, 160, noAccess.data(), 5000, out.data(), &outLen, context),
            vamor::kResultBadImage);
  // At 50 dpi every pixel becomes a 10 by 10 square.
  r = vamor::ExtractTemplate(20, 30, pixels.data(), 50, out.data(), &outLen, context);
  EXPECT_TRUE(r == vamor::kResultOk || r == vamor::kResultNotPassed) << r;
  vamor::FreeExtractContext(context);
}

// The smallest accepted images and long thin ones, with noise and with
// stripes: the stages meet their windows clipped on every side.
TEST(HardeningEntry, SmallAndThinImagesGiveAScoreInRange) {
  const Size sizes[] = {{16, 16}, {17, 16}, {16, 17}, {16, 600}, {600, 16}, {31, 33}};
  unsigned seed = 1;
  for (const Size& s : sizes) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    const size_t count = static_cast<size_t>(s.width) * s.height;
    for (const std::vector<uint8_t>& pixels : {Noise(count, seed++), Stripes(s.width, s.height)}) {
      GuardedBuffer readOnly(count, pixels.data(), kReadOnly);
      const int q = GetImgQuality(s.width, s.height, readOnly.data());
      EXPECT_GE(q, 0);
      EXPECT_LE(q, 120);
      EXPECT_EQ(GetImgQuality(s.width, s.height, readOnly.data()), q);
    }
  }
}

TEST(HardeningEntry, HostileParameterValuesStayInsideTheTemplateBound) {
  // Radii and limits take any non-negative value: the windows clip at the
  // border, so huge radii behave like radii as large as the image.
  const std::vector<uint8_t> pixels = Stripes(48, 40);
  using namespace vamor;
  const int radiusCodes[] = {
      kParamBinRadiusSmall,      kParamBinRadiusMid,       kParamBinRadiusLarge,
      kParamMeanRadius,          kParamContrastRadius,     kParamDensityRadius,
      kParamDensitySmoothRadius, kParamFlowOrientRadius,   kParamFlowSmoothRadius,
      kParamCoherenceRadius,     kParamFlowDisorderRadius, kParamSegmentRadius};
  for (int value : {INT_MAX, 1 << 20, 0}) {
    SCOPED_TRACE(value);
    vamor::ExtractContext* context = vamor::CreateExtractContext();
    ASSERT_NE(context, nullptr);
    for (int code : radiusCodes) EXPECT_EQ(vamor::SetExtractParam(code, value, context), 0);
    EXPECT_EQ(vamor::SetExtractParam(vamor::kParamTemplateMaxMinutiae, INT_MAX, context), 0);
    EXPECT_EQ(vamor::SetExtractParam(vamor::kParamTemplateMaxSingular, INT_MAX, context), 0);
    const int bound = vamor::TemplateSizeBound(*context);
    ASSERT_GT(bound, 0);
    ASSERT_LE(bound, vamor::kMaxTemplateBytes);
    std::vector<uint8_t> out(static_cast<size_t>(bound));
    int outLen = 0;
    const int r = vamor::ExtractTemplate(48, 40, pixels.data(), 500, out.data(), &outLen, context);
    EXPECT_TRUE(r == vamor::kResultOk || r == vamor::kResultNotPassed) << r;
    EXPECT_GT(outLen, 0);
    EXPECT_LE(outLen, bound);
    vamor::FreeExtractContext(context);
  }
}

TEST(HardeningEntry, PixelsAreOnlyRead) {
  vamor_tool::GreyImage image;
  std::string error;
  const std::string path = std::string(VAMOR_SAMPLES_DIR) +
                           "/elsegeinyangie-fingerprint-recognition_socofing-real_100__m_left_"
                           "index_finger.pgm";
  ASSERT_TRUE(vamor_tool::ReadPgmFile(path, &image, &error)) << error;
  GuardedBuffer readOnly(image.pixels.size(), image.pixels.data(), kReadOnly);
  const int q = GetImgQuality(image.width, image.height, readOnly.data());
  EXPECT_GE(q, 0);
  EXPECT_LE(q, 120);
  EXPECT_EQ(std::memcmp(readOnly.data(), image.pixels.data(), image.pixels.size()), 0);
}

}  // namespace
