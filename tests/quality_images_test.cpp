/*
 * Checks the quality score on real fingerprint images from three sides. Degraded copies of a clear
 * print must score at most half of the original, template extraction must give an accepted result
 * and a quality byte in range under four profiles, and two subcommands of the command-line tool
 * must report the same quality as the library call. Each test loads the images anew and is skipped
 * when there are none, so no state passes between tests. The helpers that degrade an image take it
 * by value, which leaves the loaded image intact for the next comparison.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "indexed_images.h"
#include "pgm_reader.h"
#include "vamor.h"

namespace {

using Named = test_images::IndexedImage;

// The development images, or none when the shared test data is absent.
std::vector<Named> DevelopmentImages() {
  std::vector<Named> out;
  test_images::ReadIndexedImages(VAMOR_TESTDATA_DIR "/fingerprints", &out);
  return out;
}

int Quality(const vamor_tool::GreyImage& img) {
  return GetImgQuality(img.width, img.height, img.pixels.data());
}

// Independent of the library's filters: a separable box blur of radius r,
// clipped at the borders, applied `times` times.
vamor_tool::GreyImage Blurred(vamor_tool::GreyImage img, int r, int times) {
  const int w = img.width, h = img.height;
  // Each output pixel needs the unmodified neighbours, so a pass writes to this second buffer and
  // the two are swapped afterwards.
  std::vector<uint8_t> tmp(img.pixels.size());
  for (int t = 0; t < times; ++t) {
    // Pass 0 averages along x and pass 1 along y. The swap after each pass makes the second read
    // the first one's output, which together gives a square box.
    for (int pass = 0; pass < 2; ++pass) {
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // Only samples inside the image are summed and counted, so the borders are not darkened.
          // With r = 6 an inner pixel divides by 13 and one at x = 0 by 7. The pixel itself is in
          // range, so n is at least 1.
          int sum = 0, n = 0;
          for (int k = -r; k <= r; ++k) {
            const int xx = pass == 0 ? x + k : x, yy = pass == 0 ? y : y + k;
            if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
            sum += img.pixels[static_cast<size_t>(yy) * w + xx], ++n;
          }
          tmp[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(sum / n);
        }
      img.pixels.swap(tmp);
    }
  }
  return img;
}

// Everything white except a patch of a sixteenth of the image next to the
// centre.
vamor_tool::GreyImage CornerOnly(vamor_tool::GreyImage img) {
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      // A quarter of the width times a quarter of the height: in a 400 by 400 image, rows and
      // columns 100 to 199 survive.
      const bool keep =
          x >= img.width / 4 && x < img.width / 2 && y >= img.height / 4 && y < img.height / 2;
      if (!keep) img.pixels[static_cast<size_t>(y) * img.width + x] = 255;
    }
  return img;
}

vamor_tool::GreyImage Noise(vamor_tool::GreyImage img, unsigned seed) {
  std::mt19937 rng(seed);
  // The cast keeps the low eight bits. The generator's sequence is fixed by the C++ standard, so a
  // seed gives the same noise on each platform. The input image supplies only the size.
  for (uint8_t& p : img.pixels) p = static_cast<uint8_t>(rng());
  return img;
}

TEST(QualityOnImages, ClearPrintsBeatTheirDegradedCopies) {
  const std::vector<Named> images = DevelopmentImages();
  if (images.empty()) GTEST_SKIP() << "no development images in " VAMOR_TESTDATA_DIR;
  int clear = 0;
  for (const Named& n : images) {
    const int q = Quality(n.image);
    ASSERT_GE(q, 0);
    ASSERT_LE(q, 120);
    // Dark ridges over a large clear area score well; those are the prints
    // whose degraded copies must fall clearly below them.
    if (q < 50) continue;
    // Counted so that the final check can tell a real pass from a run in which no image was clear
    // enough to be tested.
    ++clear;
    const int blurred = Quality(Blurred(n.image, 6, 3));
    const int corner = Quality(CornerOnly(n.image));
    const int noise = Quality(Noise(n.image, 99));
    // The division truncates, so a print scoring 51 allows its copies at most 25.
    EXPECT_LE(blurred, q / 2) << n.name << " blurred";
    EXPECT_LE(corner, q / 2) << n.name << " all but a corner white";
    EXPECT_LE(noise, q / 2) << n.name << " noise";
  }
  EXPECT_GE(clear, 5) << "the development set holds several clear prints";
}

TEST(QualityOnImages, ProfilesRunOnEveryImage) {
  const std::vector<Named> images = DevelopmentImages();
  if (images.empty()) GTEST_SKIP() << "no development images in " VAMOR_TESTDATA_DIR;
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  for (int profile : {200, 400, 900, 1100}) {
    vamor::ExtractContext* context = vamor::CreateExtractContext();
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(vamor::SetExtractParam(vamor::kParamProfile, profile, context), 0);
    for (const Named& n : images) {
      // The output buffer is shared by all images. Starting from -1 and requiring more than 1
      // shows that this call reported a template long enough to hold the byte read from out[1].
      int length = -1;
      const int result =
          vamor::ExtractTemplate(n.image.width, n.image.height, n.image.pixels.data(), n.image.dpi,
                                 out.data(), &length, context);
      EXPECT_TRUE(result == 0 || result == -103) << n.name << " profile " << profile;
      EXPECT_GT(length, 1) << n.name;
      EXPECT_LE(out[1], 120) << n.name << " quality byte";
    }
    vamor::FreeExtractContext(context);
  }
}

// Returns what the command wrote to standard output. The exit status is dropped and a pipe that
// cannot be opened gives an empty string, so callers must recognise failure from the text.
std::string RunCommand(const std::string& command) {
  std::string text;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  pclose(pipe);
  return text;
}

// Gives -1 for a missing key, which no valid quality equals. The offset skips the key, its two
// quotes and the colon, 10 characters for "quality"; atoi then passes over any blanks.
int JsonInt(const std::string& json, const std::string& key) {
  const size_t at = json.find("\"" + key + "\":");
  if (at == std::string::npos) return -1;
  return std::atoi(json.c_str() + at + key.size() + 3);
}

TEST(QualityOnImages, ToolCommandsAgree) {
  const std::vector<Named> images = DevelopmentImages();
  if (images.empty()) GTEST_SKIP() << "no development images in " VAMOR_TESTDATA_DIR;
  const std::string tool = VAMOR_TOOL_PATH;
  if (tool.empty()) GTEST_SKIP() << "the tool is not built";
  const std::string dir = VAMOR_TESTDATA_DIR "/fingerprints/";
  for (const Named& n : images) {
    // The command goes through a shell, and the quotes keep a path with spaces together as one
    // argument.
    const std::string path = "'" + dir + n.name + "'";
    const std::string line = RunCommand(tool + " quality " + path);
    // The quality is the number after the last tab, so earlier columns may hold anything. A line
    // without a tab stops the test, with the tool's output as the message.
    const size_t tab = line.rfind('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    const int quality = std::atoi(line.c_str() + tab + 1);
    const std::string json = RunCommand(tool + " extract " + path + " --json");
    EXPECT_EQ(JsonInt(json, "quality"), quality) << n.name;
    EXPECT_EQ(quality, Quality(n.image)) << n.name;
  }
}

}  // namespace
