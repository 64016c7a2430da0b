// The library entry: bad input is refused before any pixel is read, the
// caller's pixels are only read and nothing is written past the caller's
// buffers, resolutions are normalised by nearest-neighbour resampling, and
// the shared library exports GetImgQuality alone.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "pgm_reader.h"
#include "template/template_decoder.h"
#include "template/template_encoder.h"
#include "template_test_support.h"
#include "vamor.h"

namespace {

using namespace vamor;
using namespace vamor_test;

// Bytes placed so that they end exactly at an inaccessible page, with
// another one before them: a read or write past either end faults at once.
// ReadOnly() makes the bytes themselves unwritable.
class GuardedBytes {
 public:
  // The size is rounded up to whole pages and two more are reserved, one on each side, all
  // inaccessible at first. The data is pushed to the end of its pages, so data() + size is the
  // first byte of the closing guard page. With 4096-byte pages and size 64, one data page is
  // opened, data_ is base_ + 8128 and the guard starts at base_ + 8192.
  explicit GuardedBytes(size_t size) : size_(size) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    dataPages_ = (size + page_ - 1) / page_;
    mapped_ = (dataPages_ + 2) * page_;
    void* base = mmap(nullptr, mapped_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // On failure base_ and data_ stay null, so data() returns null and the destructor has nothing
    // to unmap.
    if (base == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(base);
    // Only the middle pages are opened; the first and last keep PROT_NONE. Size 0 has no page to
    // open, and data_ then points straight at the closing guard page.
    if (dataPages_ > 0) mprotect(base_ + page_, dataPages_ * page_, PROT_READ | PROT_WRITE);
    data_ = base_ + page_ + dataPages_ * page_ - size;
  }
  ~GuardedBytes() {
    if (base_ != nullptr) munmap(base_, mapped_);
  }
  // The object owns its mapping; a copy would unmap the same range a second time.
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  uint8_t* data() { return data_; }
  size_t size() const { return size_; }
  // Call this only after the bytes are filled in: protection covers whole pages, and any later
  // write through data() faults.
  void ReadOnly() {
    if (dataPages_ > 0) mprotect(base_ + page_, dataPages_ * page_, PROT_READ);
  }

 private:
  size_t size_;
  size_t page_ = 0;
  size_t dataPages_ = 0;
  size_t mapped_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* data_ = nullptr;
};

// EXPECT rather than ASSERT, since a function that returns a value cannot leave through ASSERT. A
// failed read therefore marks the test as failed but still returns the image to the caller.
vamor_tool::GreyImage LoadSample(const char* name) {
  vamor_tool::GreyImage image;
  std::string error;
  const std::string path = std::string(VAMOR_SAMPLES_DIR) + "/" + name;
  EXPECT_TRUE(vamor_tool::ReadPgmFile(path, &image, &error)) << path << ": " << error;
  return image;
}

const char kSample[] = "kozyilmaz-biokey_fvc2002-db1-b_101_1.pgm";

// A read-only guarded copy of `width` x `height` pixels of `image` taken from
// its top left corner.
std::unique_ptr<GuardedBytes> ReadOnlyCrop(const vamor_tool::GreyImage& image, int width,
                                           int height) {
  std::unique_ptr<GuardedBytes> bytes(new GuardedBytes(static_cast<size_t>(width) * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The indices wrap around, so a crop larger than the sample repeats it in both directions
      // instead of reading past its pixels. The sample must not be empty, or the remainder would
      // divide by zero.
      bytes->data()[static_cast<size_t>(y) * width + x] =
          image.pixels[static_cast<size_t>(y % image.height) * image.width + x % image.width];
    }
  }
  // The pages are sealed last, because the loop above still has to write them.
  bytes->ReadOnly();
  return bytes;
}

// The output buffer is left as it was: every byte, and the length.
struct Untouched {
  std::vector<uint8_t> out = std::vector<uint8_t>(kMaxTemplateBytes, 0xEE);
  // A value the test picks as a marker; Holds() reports a write only where it changes this or one
  // of the 0xEE bytes.
  int length = 12345;
  bool Holds() const {
    for (uint8_t b : out) {
      if (b != 0xEE) return false;
    }
    return length == 12345;
  }
};

TEST(Entry, BadImagesAreRefusedBeforeAnyPixelIsRead) {
  // 64 pixels between guard pages: any size beyond that would fault if read.
  GuardedBytes pixels(64);
  std::memset(pixels.data(), 100, 64);
  pixels.ReadOnly();
  // Sizes count after scaling by 500 / dpi, rounded down: 31 pixels at 1000 dpi become 15, less
  // than one 16-pixel block. 15000 by 2 at 50 dpi becomes 150000 by 20, only 3000000 pixels, but
  // the product of the last new column and the old width, 149999 * 15000, exceeds the largest
  // 32-bit int, 2147483647.
  const struct {
    const char* why;
    int width, height, dpi;
    bool null;
  } cases[] = {
      {"null pixels", 100, 100, 500, true},
      {"zero width", 0, 100, 500, false},
      {"zero height", 100, 0, 500, false},
      {"negative width", -1, 100, 500, false},
      {"negative height", 100, -1, 500, false},
      {"both negative", INT_MIN, INT_MIN, 500, false},
      {"1 by 1", 1, 1, 500, false},
      {"15 by 15: no whole block", 15, 15, 500, false},
      {"narrower than a block", 15, 4000, 500, false},
      {"lower than a block", 5000, 1, 500, false},
      {"15 wide once resampled", 31, 100, 1000, false},
      {"10 wide once resampled", 1, 100, 50, false},
      {"just above the pixel limit", 2897, 2897, 500, false},
      {"pixel count beyond 32 bits", 100000, 100000, 500, false},
      {"largest sizes", INT_MAX, INT_MAX, 500, false},
      {"largest width", INT_MAX, 16, 500, false},
      {"largest height", 16, INT_MAX, 500, false},
      {"size beyond 32 bits once resampled", 300000000, 16, 50, false},
      {"upsampled beyond the pixel limit", 1000, 1000, 50, false},
      {"column sums beyond 32 bits", 15000, 2, 50, false},
      {"row sums beyond 32 bits", 2, 15000, 50, false},
  };
  auto c = NewContext();
  for (const auto& k : cases) {
    const uint8_t* p = k.null ? nullptr : pixels.data();
    Untouched u;
    EXPECT_EQ(ExtractTemplate(k.width, k.height, p, k.dpi, u.out.data(), &u.length, c.get()),
              kResultBadImage)
        << k.why;
    EXPECT_TRUE(u.Holds()) << k.why;
    // GetImgQuality takes no resolution, so only the cases stated at 500 dpi describe the same
    // image to both functions.
    if (k.dpi == 500) {
      EXPECT_EQ(GetImgQuality(k.width, k.height, p), 0) << k.why;
    }
  }
  // No output buffer or no length: refused as well.
  int length = 0;
  std::vector<uint8_t> out(kMaxTemplateBytes);
  EXPECT_EQ(ExtractTemplate(16, 4, pixels.data(), 500, nullptr, &length, c.get()), kResultBadImage);
  EXPECT_EQ(ExtractTemplate(16, 4, pixels.data(), 500, out.data(), nullptr, c.get()),
            kResultBadImage);
}

TEST(Entry, ResolutionLimits) {
  auto c = NewContext();
  const auto image = LoadSample(kSample);
  // 49 and 5001 lie one step outside the accepted range of 50 to 5000; the image itself is valid,
  // so the resolution alone causes the refusal.
  for (int dpi : {49, 5001, 0, -500, INT_MIN, INT_MAX}) {
    Untouched u;
    EXPECT_EQ(ExtractTemplate(image.width, image.height, image.pixels.data(), dpi, u.out.data(),
                              &u.length, c.get()),
              kResultBadResolution)
        << dpi;
    EXPECT_TRUE(u.Holds()) << dpi;
  }
  // The limits themselves are accepted, with the smallest images they allow.
  const struct {
    int dpi, width, height;
  } accepted[] = {{50, 2, 2}, {5000, 160, 160}, {5000, 169, 175}};
  // At 50 dpi, 2 by 2 grows to 20 by 20. At 5000 dpi, 160 by 160 shrinks to exactly one block of
  // 16 by 16, and 169 by 175 to 16 by 17, since 16.9 and 17.5 are rounded down.
  for (const auto& k : accepted) {
    auto pixels = ReadOnlyCrop(image, k.width, k.height);
    std::vector<uint8_t> out(TemplateSizeBound(*c));
    int length = 0;
    const int result =
        ExtractTemplate(k.width, k.height, pixels->data(), k.dpi, out.data(), &length, c.get());
    // Either result is fine for such small images. Both must still deliver a template, which is
    // why the length is checked whatever the result.
    EXPECT_TRUE(result == kResultOk || result == kResultNotPassed) << k.dpi << ": " << result;
    EXPECT_GE(length, 7) << k.dpi;
  }
}

TEST(Entry, NoContextAtAll) {
  const auto image = LoadSample(kSample);
  // A null context makes the call fall back on the default one, so that one has to be gone for the
  // call to find none.
  ASSERT_TRUE(ReleaseDefaultContext());
  Untouched u;
  const int result = ExtractTemplate(image.width, image.height, image.pixels.data(), 500,
                                     u.out.data(), &u.length, nullptr);
  const bool untouched = u.Holds();
  // GetImgQuality makes its own context and does not need the default one.
  const int quality = GetImgQuality(image.width, image.height, image.pixels.data());
  // The default context is restored before the results are checked, so that the tests that follow
  // find it again even if a check here fails. That is why the results were stored in locals first.
  ASSERT_TRUE(CreateDefaultContext());
  EXPECT_EQ(result, kResultNoContext);
  EXPECT_TRUE(untouched);
  EXPECT_GE(quality, 0);
  EXPECT_LE(quality, 120);
}

// The caller's pixels sit in read-only memory and the template buffer ends
// at an inaccessible page: a write to the pixels or past the buffer faults.
TEST(Entry, OnlyReadsPixelsAndWritesWithinTheBound) {
  const auto image = LoadSample(kSample);
  auto pixels = ReadOnlyCrop(image, image.width, image.height);
  for (int gridSetting : {0, 1, 2}) {
    auto c = NewContext();
    ASSERT_EQ(SetExtractParam(kParamTemplateSections, gridSetting, c.get()), 0);
    // The parameter is set first because the bound is computed from the context. The buffer is
    // exactly that long, so writing even one byte beyond the bound hits the guard page.
    GuardedBytes out(static_cast<size_t>(TemplateSizeBound(*c)));
    int length = 0;
    const int result = ExtractTemplate(image.width, image.height, pixels->data(), 500, out.data(),
                                       &length, c.get());
    EXPECT_TRUE(result == kResultOk || result == kResultNotPassed) << result;
    // These stop the test on a bad length, before the buffer is decoded and its second byte is
    // read.
    ASSERT_GE(length, 7);
    ASSERT_LE(length, TemplateSizeBound(*c));
    vamor::DecodedTemplate t;
    std::string error;
    EXPECT_TRUE(vamor::DecodeTemplate(out.data(), static_cast<size_t>(length), &t, &error))
        << error;
    // GetImgQuality returns the quality byte of the same extraction.
    EXPECT_EQ(GetImgQuality(image.width, image.height, pixels->data()), out.data()[1]);
  }
}

TEST(Entry, ResultFollowsTheScoreAndThePassLimit) {
  const auto image = LoadSample(kSample);
  auto c = NewContext();
  std::vector<uint8_t> out(TemplateSizeBound(*c));
  int length = 0;
  // With this parameter on, the call returns the score itself instead of a result code. It is
  // turned off again below, or the comparisons with result codes would see the score.
  ASSERT_EQ(SetExtractParam(kParamReturnScore, 1, c.get()), 0);
  const int score = ExtractTemplate(image.width, image.height, image.pixels.data(), 500, out.data(),
                                    &length, c.get());
  ASSERT_GE(score, 0);
  ASSERT_LE(score, 255);
  ASSERT_EQ(SetExtractParam(kParamReturnScore, 0, c.get()), 0);
  // The extraction passes when the score is below the limit.
  ASSERT_EQ(SetExtractParam(kParamDisorderPassLimit, score, c.get()), 0);
  EXPECT_EQ(ExtractTemplate(image.width, image.height, image.pixels.data(), 500, out.data(),
                            &length, c.get()),
            kResultNotPassed);
  // Skipped at 255, the highest score allowed above, so the limit set here never exceeds 255.
  if (score < 255) {
    ASSERT_EQ(SetExtractParam(kParamDisorderPassLimit, score + 1, c.get()), 0);
    EXPECT_EQ(ExtractTemplate(image.width, image.height, image.pixels.data(), 500, out.data(),
                              &length, c.get()),
              kResultOk);
  }
}

TEST(Entry, SmallestImagesRunCleanly) {
  const auto image = LoadSample(kSample);
  // One block alone, a single row and a single column of blocks, and sizes that leave pixels over:
  // 17 by 31 holds one whole block, with 1 column and 15 rows outside it.
  const struct {
    int width, height;
  } sizes[] = {{16, 16}, {16, 300}, {300, 16}, {17, 31}, {33, 16}};
  for (const auto& k : sizes) {
    auto pixels = ReadOnlyCrop(image, k.width, k.height);
    auto c = NewContext();
    GuardedBytes out(static_cast<size_t>(TemplateSizeBound(*c)));
    int length = 0;
    const int result =
        ExtractTemplate(k.width, k.height, pixels->data(), 500, out.data(), &length, c.get());
    EXPECT_TRUE(result == kResultOk || result == kResultNotPassed) << k.width << "x" << k.height;
    const int quality = GetImgQuality(k.width, k.height, pixels->data());
    EXPECT_GE(quality, 0);
    EXPECT_LE(quality, 120);
  }
}

TEST(Entry, UniformImagesScoreZero) {
  for (int grey : {0, 128, 255}) {
    std::vector<uint8_t> pixels(200 * 150, static_cast<uint8_t>(grey));
    EXPECT_EQ(GetImgQuality(200, 150, pixels.data()), 0) << grey;
  }
}

TEST(Entry, GridKeepsAt128BlockColumns) {
  const auto image = LoadSample(kSample);
  // The crop repeats the sample sideways to reach this width. 3000 / 16 gives the 187 columns, of
  // which 128 are kept, and 48 / 16 gives 3 rows.
  auto pixels = ReadOnlyCrop(image, 3000, 48);  // 187 block columns
  auto c = NewContext();
  std::vector<uint8_t> out(TemplateSizeBound(*c));
  int length = 0;
  auto fs = EmptyFeatureSet();
  // The feature set is passed in so that its grid can be inspected after the call. The grid is
  // checked there and again in the decoded template, as both must have the same cap.
  ExtractTemplateWith(3000, 48, pixels->data(), 500, out.data(), &length, c.get(), fs.get(),
                      ExtractOptions{});
  EXPECT_EQ(fs->grid.cols, 128);
  EXPECT_EQ(fs->grid.rows, 3);
  vamor::DecodedTemplate t;
  std::string error;
  ASSERT_TRUE(vamor::DecodeTemplate(out.data(), static_cast<size_t>(length), &t, &error)) << error;
  EXPECT_EQ(t.gridCols, 128);
  EXPECT_EQ(t.gridRows, 3);
}

TEST(Resampling, NormalizedSizes) {
  const struct {
    int width, height, dpi, newWidth, newHeight;
  } cases[] = {
      {800, 600, 1000, 400, 300},    {300, 200, 250, 600, 400}, {333, 333, 700, 237, 237},
      {388, 374, 500, 388, 374},     {2, 2, 50, 20, 20},        {160, 160, 5000, 16, 16},
      {2896, 2896, 500, 2896, 2896},  // 8386816 pixels, just inside the limit
  };
  // Each side is multiplied by 500 / dpi and rounded down: 333 at 700 dpi is 237.86, so 237.
  for (const auto& k : cases) {
    int w = -1, h = -1;
    ASSERT_TRUE(NormalizedSize(k.width, k.height, k.dpi, &w, &h)) << k.width << "x" << k.height;
    EXPECT_EQ(w, k.newWidth);
    EXPECT_EQ(h, k.newHeight);
  }
}

std::vector<uint8_t> Resampled(const std::vector<uint8_t>& pixels, int width, int height,
                               int newWidth, int newHeight) {
  ScopedRowImage image(newWidth, newHeight);
  ResampleImage(width, height, pixels.data(), newWidth, newHeight, image);
  std::vector<uint8_t> out;
  // Raster rows start at aligned addresses and need not be adjacent, so they are joined one at a
  // time. In the result, pixel (c, r) is at r * newWidth + c.
  for (int r = 0; r < newHeight; ++r)
    out.insert(out.end(), image.get()[r], image.get()[r] + newWidth);
  return out;
}

std::vector<uint8_t> Numbered(int width, int height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height);
  // Horizontal neighbours differ by 7 or 8 modulo 256, so a pixel taken one column off is noticed.
  // The second term keeps the pattern from repeating every 256 pixels: index 0 gives 0, but index
  // 256 gives 1.
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7 + i / 251);
  return pixels;
}

TEST(Resampling, HalvingTakesEverySecondPixelFromTheFirst) {
  const auto pixels = Numbered(800, 600);
  const auto out = Resampled(pixels, 800, 600, 400, 300);
  for (int r = 0; r < 300; ++r) {
    for (int c = 0; c < 400; ++c) {
      ASSERT_EQ(out[static_cast<size_t>(r) * 400 + c],
                pixels[static_cast<size_t>(2 * r) * 800 + 2 * c])
          << c << "," << r;
    }
  }
}

TEST(Resampling, DoublingRepeatsEveryPixelTwice) {
  const auto pixels = Numbered(300, 200);
  const auto out = Resampled(pixels, 300, 200, 600, 400);
  for (int r = 0; r < 400; ++r) {
    for (int c = 0; c < 600; ++c) {
      // Column 5 of the result reads source column 5 * 300 / 600 = 2, as column 4 does.
      ASSERT_EQ(out[static_cast<size_t>(r) * 600 + c],
                pixels[static_cast<size_t>(r / 2) * 300 + c / 2])
          << c << "," << r;
    }
  }
}

// The running sums against the products they stand for.
TEST(Resampling, MatchesDirectProducts) {
  std::mt19937 rng(5);
  for (int round = 0; round < 60; ++round) {
    const int width = 1 + static_cast<int>(rng() % 400);
    const int height = 1 + static_cast<int>(rng() % 400);
    // The remainder is 0 to 4950, so both limits, 50 and 5000, can occur.
    const int dpi = 50 + static_cast<int>(rng() % 4951);
    int newWidth = 0, newHeight = 0;
    // Random sizes that end up too small or too large are refused, and the round is skipped.
    if (!NormalizedSize(width, height, dpi, &newWidth, &newHeight)) continue;
    const auto pixels = Numbered(width, height);
    const auto out = Resampled(pixels, width, height, newWidth, newHeight);
    for (int r = 0; r < newHeight; ++r) {
      // The source index is rounded down and stays below height because r is below newHeight. For
      // 333 rows reduced to 237, the last row, 236, reads row 331.
      const int64_t sr = int64_t{r} * height / newHeight;
      for (int c = 0; c < newWidth; ++c) {
        const int64_t sc = int64_t{c} * width / newWidth;
        ASSERT_EQ(out[static_cast<size_t>(r) * newWidth + c], pixels[sr * width + sc])
            << width << "x" << height << "@" << dpi << " pixel " << c << "," << r;
      }
    }
  }
}

// Through the whole call: a 1000 dpi image gives the template of its 500 dpi
// decimation.
TEST(Resampling, HighResolutionImageGivesTheTemplateOfItsDecimation) {
  const auto image = LoadSample(kSample);
  // Rounded down to even sizes, so that half of each side is exact and matches the size the 1000
  // dpi call computes.
  const int width = image.width / 2 * 2, height = image.height / 2 * 2;
  std::vector<uint8_t> full(static_cast<size_t>(width) * height);
  std::vector<uint8_t> half(static_cast<size_t>(width / 2) * (height / 2));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t v = image.pixels[static_cast<size_t>(y) * image.width + x];
      full[static_cast<size_t>(y) * width + x] = v;
      // Keeps the pixels at even coordinates, the same ones that resampling by a factor of two
      // picks.
      if (x % 2 == 0 && y % 2 == 0) half[static_cast<size_t>(y / 2) * (width / 2) + x / 2] = v;
    }
  }
  auto c = NewContext();
  std::vector<uint8_t> a(TemplateSizeBound(*c)), b(TemplateSizeBound(*c));
  int lengthA = 0, lengthB = 0;
  const int resultA =
      ExtractTemplate(width, height, full.data(), 1000, a.data(), &lengthA, c.get());
  const int resultB =
      ExtractTemplate(width / 2, height / 2, half.data(), 500, b.data(), &lengthB, c.get());
  EXPECT_EQ(resultA, resultB);
  // The lengths must agree before the bytes are compared; as hex text, a mismatch shows up
  // readably in the failure message.
  ASSERT_EQ(lengthA, lengthB);
  EXPECT_EQ(Hex(a.data(), lengthA), Hex(b.data(), lengthB));
}

// The shared library exports one function; everything else of ours is hidden.
TEST(Exports, SharedLibraryExportsGetImgQualityAlone) {
  // Error output is merged into the pipe so that the shell's "not found" message can be recognised
  // below and the test skipped where nm is not installed.
  const std::string command =
      std::string("nm -D --defined-only '") + VAMOR_SHARED_LIB_PATH + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char line[512];
  while (std::fgets(line, sizeof line, pipe) != nullptr) output += line;
  const int status = pclose(pipe);
  if (status != 0 && output.find("not found") != std::string::npos) GTEST_SKIP() << "no nm";
  ASSERT_EQ(status, 0) << output;
  std::set<std::string> symbols;
  size_t pos = 0;
  while (pos < output.size()) {
    const size_t end = output.find('\n', pos);
    const std::string entry = output.substr(pos, end - pos);
    // A last line without a newline gives npos: substr then takes the rest of the text, and pos
    // moves to the end so that the loop stops.
    pos = end == std::string::npos ? output.size() : end + 1;
    // "<address> <type> <name>"; version nodes (type A) name no code.
    char type = 0;
    char name[256] = {0};
    // The address is skipped and does not count as a conversion, so 2 means that both type and
    // name were read. The width of 255 leaves room in name for the terminating zero.
    if (std::sscanf(entry.c_str(), "%*s %c %255s", &type, name) == 2 && type != 'A') {
      symbols.insert(name);
    }
  }
  EXPECT_EQ(symbols, std::set<std::string>{"GetImgQuality"}) << output;
}

TEST(Exports, SharedLibraryLoadsAndScores) {
  void* library = dlopen(VAMOR_SHARED_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using Quality = int (*)(int, int, const unsigned char*);
  // The function is looked up in the loaded library, so the comparison below sets its result
  // against that of the GetImgQuality this test calls directly.
  auto quality = reinterpret_cast<Quality>(dlsym(library, "GetImgQuality"));
  ASSERT_NE(quality, nullptr);
  // The mangled name of vamor::ExtractTemplate; the lookup must fail because the function is
  // hidden.
  EXPECT_EQ(dlsym(library, "_ZN5vamor15ExtractTemplateEiiPKhiPhPiPNS_14ExtractContextE"), nullptr);
  const auto image = LoadSample(kSample);
  EXPECT_EQ(quality(image.width, image.height, image.pixels.data()),
            GetImgQuality(image.width, image.height, image.pixels.data()));
  EXPECT_EQ(quality(0, 0, nullptr), 0);
  dlclose(library);
  // The call left nothing (such as the memory its thread keeps for the next
  // call) that holds the library loaded.
  void* still = dlopen(VAMOR_SHARED_LIB_PATH, RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD loads nothing and returns a handle only if the library is still in memory, so null
  // proves that dlclose unloaded it.
  EXPECT_EQ(still, nullptr);
  // A handle obtained this way adds a reference of its own, which has to be given back.
  if (still != nullptr) dlclose(still);
}

}  // namespace
