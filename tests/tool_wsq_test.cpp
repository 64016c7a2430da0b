// The WSQ reader against the stored WSQ files of ../shared/testdata/wsq and
// the decodings a reference decoder made of them: every pixel within one
// grey level, the resolution their comments state, and damaged copies
// failing with a message instead of a crash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "image_reader.h"
#include "pgm_reader.h"
#include "tool_test_support.h"

namespace {

const std::string kWsqDir = std::string(VAMOR_TESTDATA_DIR) + "/wsq";

struct StoredWsq {
  std::string name;
  int width, height, ppi;
};

// index.tsv: file, width, height, ppi, source.
std::vector<StoredWsq> StoredFiles() {
  std::vector<StoredWsq> files;
  std::ifstream index(kWsqDir + "/index.tsv");
  std::string line;
  std::getline(index, line);
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    StoredWsq f;
    if (std::getline(fields, f.name, '\t') && fields >> f.width >> f.height >> f.ppi) {
      files.push_back(f);
    }
  }
  return files;
}

TEST(ToolWsq, EveryStoredFileDecodesWithinOneGreyLevel) {
  const std::vector<StoredWsq> files = StoredFiles();
  if (files.empty()) GTEST_SKIP() << "no WSQ files in " << kWsqDir;
  int largest = 0;
  for (const StoredWsq& f : files) {
    SCOPED_TRACE(f.name);
    vamor_tool::GreyImage image, reference;
    std::string error;
    ASSERT_TRUE(vamor_tool::ReadImageFile(kWsqDir + "/" + f.name, &image, &error)) << error;
    const std::string decoded = f.name.substr(0, f.name.size() - 4) + ".decoded.pgm";
    ASSERT_TRUE(vamor_tool::ReadPgmFile(kWsqDir + "/" + decoded, &reference, &error)) << error;
    ASSERT_EQ(image.width, f.width);
    ASSERT_EQ(image.height, f.height);
    ASSERT_EQ(image.pixels.size(), reference.pixels.size());
    EXPECT_EQ(image.dpi, f.ppi);
    EXPECT_STREQ(image.format, "wsq");
    int worst = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      worst = std::max(worst, std::abs(image.pixels[i] - reference.pixels[i]));
    }
    EXPECT_LE(worst, 1);
    largest = std::max(largest, worst);
  }
  RecordProperty("largest_difference", largest);
  std::printf("largest difference over %zu WSQ files: %d grey level(s)\n", files.size(), largest);
}

// The tool takes the comment's PPI; 255, the unknown of NIST cards, falls
// back to 500 dpi and says so.
TEST(ToolWsq, ResolutionComesFromThePpiComment) {
  const std::vector<StoredWsq> files = StoredFiles();
  if (files.empty()) GTEST_SKIP() << "no WSQ files in " << kWsqDir;
  for (int ppi : {569, 500, 255}) {
    const StoredWsq* f = nullptr;
    for (const StoredWsq& candidate : files) {
      if (candidate.ppi == ppi && f == nullptr) f = &candidate;
    }
    ASSERT_NE(f, nullptr) << ppi;
    const tool_test::ToolRun run =
        tool_test::RunTool({"quality", "--jsonl", kWsqDir + "/" + f->name});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string expect = ppi == 255
                                   ? "\"dpi\":500,\"dpiSource\":\"ignored-file\""
                                   : "\"dpi\":" + std::to_string(ppi) + ",\"dpiSource\":\"file\"";
    EXPECT_NE(run.out.find(expect), std::string::npos) << run.out;
  }
}

TEST(ToolWsq, DamagedFilesFailWithAMessage) {
  const std::vector<StoredWsq> files = StoredFiles();
  if (files.empty()) GTEST_SKIP() << "no WSQ files in " << kWsqDir;
  const std::vector<uint8_t> bytes = tool_test::ReadBytes(kWsqDir + "/" + files.front().name);
  vamor_tool::GreyImage whole;
  std::string error;
  ASSERT_TRUE(vamor_tool::DecodeImage(bytes.data(), bytes.size(), &whole, &error)) << error;
  std::mt19937 random(7);
  for (int trial = 0; trial < 100; ++trial) {
    std::vector<uint8_t> damaged = bytes;
    if (trial % 3 == 0) {
      damaged.resize(random() % bytes.size());
    } else {
      for (int f = 0; f < 1 + trial % 5; ++f)
        damaged[random() % damaged.size()] = uint8_t(random());
    }
    damaged.shrink_to_fit();  // a read past the end meets the address sanitizer
    vamor_tool::GreyImage image;
    error.clear();
    if (vamor_tool::DecodeImage(damaged.data(), damaged.size(), &image, &error)) {
      EXPECT_EQ(image.pixels.size(), size_t(image.width) * image.height);
    } else {
      EXPECT_FALSE(error.empty());
      EXPECT_EQ(error.find('\n'), std::string::npos);
    }
  }
}

}  // namespace
