// Every vector form against the plain one: the whole extraction, its
// intermediate rasters included, run at each instruction-set level this
// build and processor offer (named in the test's output), on the sample
// images whole and cropped to widths that end groups of 8, 16 and 32 pixels
// at every remainder.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "core/feature_set.h"
#include "core/row_image.h"
#include "core/simd.h"
#include "extract/extract_features.h"
#include "indexed_images.h"
#include "simd_test_level.h"

namespace vamor {
namespace {

// Everything one run produces. The feature set is held by pointer, so an Outcome can be moved but
// not copied.
struct Outcome {
  int result = 0;
  std::unique_ptr<FeatureSet> features{new FeatureSet()};
  std::vector<uint8_t> rasters;  // the five dumps, one after another
};

// Runs the feature extraction on tightly packed pixels at whatever level is currently in force.
// The pixels are first copied into a row image, the form ExtractFeatures takes, and each call has
// its own context, so no settings carry over between levels.
Outcome Extract(const std::vector<uint8_t>& pixels, int width, int height, int profile) {
  ScopedRowImage image(width, height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(image.get()[y], pixels.data() + static_cast<size_t>(y) * width,
                static_cast<size_t>(width));
  }
  ExtractContext* context = CreateExtractContext();
  SetExtractParam(1000, profile, context);
  const size_t n = static_cast<size_t>(width) * height;
  Outcome out;
  // One block holds five planes of n bytes, so a single comparison covers them all. For a 33 by 71
  // crop n is 2343 and the second plane starts there. The zero fill gives bytes that no stage
  // writes the same value in both runs.
  out.rasters.assign(5 * n, 0);
  ExtractionDumps dumps;
  dumps.foregroundMask = out.rasters.data();
  dumps.disorderMap = out.rasters.data() + n;
  dumps.binaryImage = out.rasters.data() + 2 * n;
  dumps.skeleton = out.rasters.data() + 3 * n;
  dumps.refinedMask = out.rasters.data() + 4 * n;
  ExtractOptions options;
  options.dumps = &dumps;
  out.result = ExtractFeatures(width, height, image.get(), out.features.get(), *context, options);
  FreeExtractContext(context);
  return out;
}

// Compares two runs field by field. The counts are asserted before the loops because they bound
// the indexes for both sides; entries beyond the count are not compared.
void ExpectSame(const Outcome& plain, const Outcome& vector, const std::string& what) {
  EXPECT_EQ(plain.result, vector.result) << what;
  // Written as a plain truth test so that a mismatch does not print two whole rasters.
  EXPECT_TRUE(plain.rasters == vector.rasters) << what << ": an intermediate raster differs";
  const FeatureSet& a = *plain.features;
  const FeatureSet& b = *vector.features;
  EXPECT_EQ(a.quality, b.quality) << what;
  ASSERT_EQ(a.minutiaCount, b.minutiaCount) << what;
  for (int i = 0; i < a.minutiaCount; ++i) {
    EXPECT_TRUE(a.minutiaX[i] == b.minutiaX[i] && a.minutiaY[i] == b.minutiaY[i] &&
                a.minutiaDir[i] == b.minutiaDir[i] && a.minutiaType[i] == b.minutiaType[i] &&
                a.minutiaSpread[i] == b.minutiaSpread[i])
        << what << ": minutia " << i;
  }
  ASSERT_EQ(a.singularCount, b.singularCount) << what;
  for (int i = 0; i < a.singularCount; ++i) {
    EXPECT_TRUE(a.singularX[i] == b.singularX[i] && a.singularY[i] == b.singularY[i] &&
                a.singularDir[i] == b.singularDir[i] && a.singularType[i] == b.singularType[i])
        << what << ": singular point " << i;
  }
  // Compares the grid byte for byte, including cells outside the rows and columns in use, so the
  // vector forms must leave those alike as well.
  EXPECT_EQ(0, std::memcmp(&a.grid, &b.grid, sizeof a.grid)) << what << ": direction grid";
}

const char* LevelName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Plain:
      return "plain";
    case SimdLevel::Sse2:
      return "SSE2";
    case SimdLevel::Avx2:
      return "AVX2";
    case SimdLevel::Avx512:
      return "AVX-512";
  }
  return "?";
}

// Sets levels during the test and the test binary's level back afterwards.
class SimdLevels : public ::testing::Test {
 protected:
  // The level outlives a single test, so it is put back here. TearDown also runs after a failed
  // ASSERT or a skip, which a call at the end of the test body would not.
  void TearDown() override { SetSimdLevelForTesting(TestSimdLevel()); }
};

TEST_F(SimdLevels, EveryVectorFormGivesThePlainResults) {
  std::vector<test_images::IndexedImage> images;
  test_images::ReadIndexedImages(VAMOR_SAMPLES_DIR, &images);
  ASSERT_FALSE(images.empty()) << "samples/index.tsv lists the sample images";
  std::vector<SimdLevel> levels;
  for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512}) {
    // The setter returns the level that is really in force. A different answer means the requested
    // one is not available here, and comparing it would only repeat a lower level.
    if (SetSimdLevelForTesting(level) == level) levels.push_back(level);
  }
  std::string offered;
  for (SimdLevel level : levels) offered += std::string(" ") + LevelName(level);
  std::printf("levels compared with the plain forms:%s\n", offered.c_str());
  if (levels.empty()) GTEST_SKIP() << "this build or processor runs the plain forms alone";

  struct Piece {
    std::string name;
    std::vector<uint8_t> pixels;
    int width, height;
  };
  std::vector<Piece> pieces;
  for (const auto& entry : images) {
    const vamor_tool::GreyImage& g = entry.image;
    pieces.push_back({entry.name, g.pixels, g.width, g.height});
  }
  // Crops of the largest sample: widths 33..64 end the row groups at every
  // remainder; the short heights put every row near a border.
  const vamor_tool::GreyImage* large = &images[0].image;
  for (const auto& entry : images) {
    // Size is judged by area, and the strict comparison keeps the first of several equally large
    // images.
    if (entry.image.width * entry.image.height > large->width * large->height) large = &entry.image;
  }
  for (int w = 33; w <= 64 && w <= large->width; ++w) {
    // Heights vary between 20 and 79: width 33 gives 20 + 231 % 60 = 71, and width 60 gives 20. As
    // 7 and 60 share no factor, the 32 widths all get different heights.
    const int h = 20 + (w * 7) % 60;
    if (h > large->height) continue;
    Piece p{"crop " + std::to_string(w) + "x" + std::to_string(h), {}, w, h};
    for (int y = 0; y < h; ++y) {
      // Starts a third of the way down, away from the top margin, and wraps to row 0 past the
      // bottom. The remainder is taken before the multiplication by the width, so the result is
      // the start of a valid row.
      const uint8_t* row = large->pixels.data() + static_cast<size_t>(y + large->height / 3) %
                                                      large->height * large->width;
      // The left edge is a quarter of the width, reduced so that the crop still fits. With a
      // source 40 wide and w = 33 it is 10 % 8 = 2, which takes columns 2 to 34.
      p.pixels.insert(p.pixels.end(), row + large->width / 4 % (large->width - w + 1),
                      row + large->width / 4 % (large->width - w + 1) + w);
    }
    pieces.push_back(std::move(p));
  }

  // The default profile, squared differences with hole filling, and the extra
  // smoothing with its wider windows.
  for (int profile : {0, 200, 900}) {
    for (const Piece& piece : pieces) {
      // The plain result is computed once per piece and profile and serves as the reference for
      // each level. The level must be set before Extract, which takes none as an argument.
      SetSimdLevelForTesting(SimdLevel::Plain);
      const Outcome plain = Extract(piece.pixels, piece.width, piece.height, profile);
      for (SimdLevel level : levels) {
        SetSimdLevelForTesting(level);
        const std::string what =
            piece.name + " profile " + std::to_string(profile) + " level " + LevelName(level);
        ExpectSame(plain, Extract(piece.pixels, piece.width, piece.height, profile), what);
      }
    }
  }
}

TEST_F(SimdLevels, ForcingNeverRaisesTheLevelAboveWhatRuns) {
  // Asking for the highest level returns the best one this build and processor support together;
  // the checks below use it as the ceiling.
  const SimdLevel highest = SetSimdLevelForTesting(SimdLevel::Avx512);
  EXPECT_LE(static_cast<int>(highest), static_cast<int>(kBuiltSimdLevel));
  EXPECT_EQ(SetSimdLevelForTesting(SimdLevel::Plain), SimdLevel::Plain);
  EXPECT_EQ(ActiveSimdLevel(), SimdLevel::Plain);
  const SimdLevel sse2 = SetSimdLevelForTesting(SimdLevel::Sse2);
  // A build without the SSE2 forms falls back to the plain ones, so the expected answer depends on
  // the build.
  EXPECT_EQ(sse2, kSse2Forms ? SimdLevel::Sse2 : SimdLevel::Plain);
  const SimdLevel avx2 = SetSimdLevelForTesting(SimdLevel::Avx2);
  // The smaller of the ceiling and the request: a ceiling of SSE2 gives SSE2, and a ceiling of
  // AVX-512 still gives AVX2.
  EXPECT_EQ(avx2, highest < SimdLevel::Avx2 ? highest : SimdLevel::Avx2);
#if defined(VAMOR_AVX2_FORMS) && defined(__GNUC__)
  // The library's own processor probe agrees with the compiler's.
  __builtin_cpu_init();
  // Checked only where the AVX2 forms are compiled in; otherwise the build would hold the level
  // down whatever the processor offers.
  EXPECT_EQ(highest >= SimdLevel::Avx2, __builtin_cpu_supports("avx2") != 0);
#if defined(VAMOR_AVX512_FORMS)
  // The level needs all five of these extensions. A processor with only some of them must stay
  // below AVX-512.
  const bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                      __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512dq") &&
                      __builtin_cpu_supports("avx512vnni");
  EXPECT_EQ(highest == SimdLevel::Avx512, avx512);
#endif
#endif
}

}  // namespace
}  // namespace vamor
