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

// The bytes of the first stored file; none when the data is absent.
std::vector<uint8_t> FirstStoredBytes() {
  const std::vector<StoredWsq> files = StoredFiles();
  return files.empty() ? std::vector<uint8_t>()
                       : tool_test::ReadBytes(kWsqDir + "/" + files.front().name);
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
  const std::vector<uint8_t> bytes = FirstStoredBytes();
  if (bytes.empty()) GTEST_SKIP() << "no WSQ files in " << kWsqDir;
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

// A WSQ file as its marker segments, each with its marker; a block
// segment carries its entropy-coded data.
struct Segment {
  uint32_t marker;
  std::vector<uint8_t> bytes;
};

std::vector<Segment> Segments(const std::vector<uint8_t>& file) {
  std::vector<Segment> out;
  size_t pos = 2;
  while (pos + 4 <= file.size()) {
    const uint32_t marker = file[pos] << 8 | file[pos + 1];
    if (marker == 0xffa1) break;
    size_t end = pos + 2 + (file[pos + 2] << 8 | file[pos + 3]);
    if (marker == 0xffa3) {
      while (end + 1 < file.size() && !(file[end] == 0xff && file[end + 1] != 0 &&
                                        (file[end + 1] < 0xb0 || file[end + 1] > 0xb7))) {
        ++end;
      }
    }
    out.push_back({marker, std::vector<uint8_t>(file.begin() + pos, file.begin() + end)});
    pos = end;
  }
  return out;
}

std::vector<uint8_t> Joined(const std::vector<Segment>& segments) {
  std::vector<uint8_t> file = {0xff, 0xa0};
  for (const Segment& s : segments) file.insert(file.end(), s.bytes.begin(), s.bytes.end());
  file.insert(file.end(), {0xff, 0xa1});
  return file;
}

// Each block is decoded with the tables defined before it, as they stand
// in the stream: files that define a table again between blocks decode to
// the image of the file they were made from; a transform that changes once
// the data has begun is refused.
TEST(ToolWsq, TablesHoldFromWhereTheyStandInTheStream) {
  const std::vector<uint8_t> bytes = FirstStoredBytes();
  if (bytes.empty()) GTEST_SKIP() << "no WSQ files in " << kWsqDir;
  vamor_tool::GreyImage whole;
  std::string error;
  ASSERT_TRUE(vamor_tool::DecodeImage(bytes.data(), bytes.size(), &whole, &error)) << error;
  // The stored file: comment, transform, quantisation, frame, Huffman
  // table 0, block 1 (table 0), Huffman table 1, blocks 2 and 3 (table 1).
  const std::vector<Segment> original = Segments(bytes);
  std::vector<size_t> tables, blocks;
  size_t quantiser = 0, transform = 0;
  for (size_t i = 0; i < original.size(); ++i) {
    if (original[i].marker == 0xffa6) tables.push_back(i);
    if (original[i].marker == 0xffa3) blocks.push_back(i);
    if (original[i].marker == 0xffa5) quantiser = i;
    if (original[i].marker == 0xffa4) transform = i;
  }
  ASSERT_EQ(tables.size(), 2u);
  ASSERT_EQ(blocks.size(), 3u);
  const auto setTable = [](Segment* s, uint8_t id) { s->bytes[4] = id; };

  // Table 0 defined again before block 2, which then uses it.
  std::vector<Segment> redefined0 = original;
  setTable(&redefined0[tables[1]], 0);
  setTable(&redefined0[blocks[1]], 0);
  setTable(&redefined0[blocks[2]], 0);
  // Table 1 first holds table 0's codes for block 1, then its own.
  std::vector<Segment> redefined1 = original;
  setTable(&redefined1[tables[0]], 1);
  setTable(&redefined1[blocks[0]], 1);
  // A second quantisation table before block 2 that differs in the
  // subbands of block 1 alone (their bin widths doubled): block 1 keeps
  // the first.
  std::vector<Segment> requantised = original;
  Segment second = original[quantiser];
  for (int k = 0; k < 19; ++k) second.bytes[4 + 3 + 6 * k + 2] ^= 0x10;
  requantised.insert(requantised.begin() + static_cast<std::ptrdiff_t>(blocks[1]), second);
  for (const auto& [name, segments] :
       {std::pair{"table 0 again", redefined0}, std::pair{"table 1 again", redefined1},
        std::pair{"quantisation again", requantised}}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> file = Joined(segments);
    vamor_tool::GreyImage image;
    ASSERT_TRUE(vamor_tool::DecodeImage(file.data(), file.size(), &image, &error)) << error;
    EXPECT_EQ(image.pixels, whole.pixels);
  }

  std::vector<Segment> retransformed = original;
  Segment filters = original[transform];
  filters.bytes.back() ^= 1;
  retransformed.insert(retransformed.begin() + static_cast<std::ptrdiff_t>(blocks[2]), filters);
  retransformed.insert(retransformed.begin() + static_cast<std::ptrdiff_t>(blocks[1]),
                       original[transform]);  // the same filters again are harmless
  const std::vector<uint8_t> file = Joined(retransformed);
  vamor_tool::GreyImage image;
  EXPECT_FALSE(vamor_tool::DecodeImage(file.data(), file.size(), &image, &error));
  EXPECT_EQ(error, "corrupt WSQ file: transform table changed after the image data began");
}

// A frame declaring a huge image over too little coded data is refused
// before the decode allocates or synthesises anything: data that cannot
// fill the coded subbands, or no subband coded at all.
TEST(ToolWsq, CodedDataMustBeAbleToFillTheDeclaredImage) {
  const std::vector<uint8_t> bytes = FirstStoredBytes();
  if (bytes.empty()) GTEST_SKIP() << "no WSQ files in " << kWsqDir;
  std::vector<Segment> segments = Segments(bytes);
  for (Segment& s : segments) {
    if (s.marker == 0xffa2) {  // frame: height and width at 6 and 8
      for (size_t at : {6, 8}) s.bytes[at] = 10900 >> 8, s.bytes[at + 1] = 10900 & 0xff;
    }
    if (s.marker == 0xffa3) s.bytes.resize(5);  // no coded data
  }
  std::vector<Segment> uncoded = segments;
  for (Segment& s : uncoded) {
    if (s.marker != 0xffa5) continue;
    for (int k = 0; k < 64; ++k) s.bytes[4 + 3 + 6 * k + 1] = s.bytes[4 + 3 + 6 * k + 2] = 0;
  }
  for (const auto& [name, file] : {std::pair{"empty blocks", Joined(segments)},
                                   std::pair{"no subband coded", Joined(uncoded)}}) {
    SCOPED_TRACE(name);
    vamor_tool::ResolutionRule rule;
    rule.overrideDpi = 5000;
    vamor_tool::GreyImage image;
    std::string error;
    EXPECT_FALSE(vamor_tool::DecodeImage(file.data(), file.size(), &image, &error,
                                         vamor_tool::DecodeLimits{&rule}));
    EXPECT_EQ(error, "corrupt WSQ file: 0 bytes of coded data cannot fill a 10900x10900 image");
  }
}

}  // namespace
