// 'vamor extract --format' and 'vamor decode' on standard minutia records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "tool_test_support.h"

namespace {

using tool_test::RunTool;

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every sample's records decode again with as many minutiae as the
// extraction found, in the image's own size; the xyt text has one line each.
TEST(ToolMinutiaRecords, ExtractWritesRecordsThatDecodeReads) {
  tool_test::ScratchDir dir;
  for (const std::string& image : tool_test::SampleImages()) {
    const auto json = RunTool({"extract", "--json", image});
    ASSERT_EQ(json.status, 0) << json.err;
    const size_t list = json.out.find("\"minutiae\":[");
    const int minutiae = Count(json.out.substr(list, json.out.find(']', list) - list), "{\"x\"");
    const int kept = minutiae < 255 ? minutiae : 255;
    for (const char* format : {"iso", "ansi"}) {
      const std::string out = dir / format;
      ASSERT_EQ(RunTool({"extract", "--format", format, "-o", out, image}).status, 0);
      const auto decoded = RunTool({"decode", out});
      ASSERT_EQ(decoded.status, 0) << decoded.err;
      EXPECT_NE(decoded.out.find(std::string("{\"format\":\"") + format + "\""), std::string::npos);
      EXPECT_EQ(Count(decoded.out, "{\"type\""), kept) << image << " " << format;
      const std::string width = json.out.substr(json.out.find("\"width\""), 12);
      EXPECT_NE(decoded.out.find(width.substr(0, width.find(','))), std::string::npos)
          << decoded.out.substr(0, 200);
    }
    ASSERT_EQ(RunTool({"extract", "--format", "xyt", "-o", dir / "xyt", image}).status, 0);
    const auto text = tool_test::ReadBytes(dir / "xyt");
    EXPECT_EQ(Count(std::string(text.begin(), text.end()), "\n"), minutiae) << image;
  }
  EXPECT_NE(
      RunTool({"extract", "--format", "wsq", "-o", dir / "x", tool_test::SampleImages().front()})
          .status,
      0);
}

// A record holds each side in 16 bits: an image wider than that is refused
// for every record format and nothing is written, as the C library refuses it.
TEST(ToolMinutiaRecords, ImageWiderThanARecordHoldsIsRefused) {
  tool_test::ScratchDir dir;
  const int width = 70000, height = 480;
  std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  pgm.resize(pgm.size() + static_cast<size_t>(width) * height, '\x80');
  tool_test::WriteBytes(dir / "wide.pgm", std::vector<uint8_t>(pgm.begin(), pgm.end()));
  for (const char* format : {"iso", "ansi", "xyt"}) {
    SCOPED_TRACE(format);
    const auto run = RunTool(
        {"extract", "--dpi", "2000", "--format", format, "-o", dir / "record", dir / "wide.pgm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("a minutia record holds each side in 16 bits, at most 65535 pixels; "
                           "the image is 70000x480"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "record"));
  }
  // The template has no such field.
  EXPECT_EQ(RunTool({"extract", "--dpi", "2000", "-o", dir / "t", dir / "wide.pgm"}).status, 0);
}

// A print at the right end of an image 16600 pixels wide has minutiae on
// both sides of x 16384: the binary records, whose coordinates have 14 bits,
// are refused naming the first minutia beyond them rather than written
// without it; xyt has every minutia.
TEST(ToolMinutiaRecords, MinutiaBeyondFourteenBitCoordinatesIsRefused) {
  tool_test::ScratchDir dir;
  std::string sample;
  for (const std::string& image : tool_test::SampleImages()) {
    if (image.find("unattributed300") != std::string::npos) sample = image;
  }
  ASSERT_FALSE(sample.empty());
  const tool_test::Grey print = tool_test::LoadPgm(sample);
  const int width = 16600, height = print.height;
  std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  const size_t start = pgm.size();
  pgm.resize(start + static_cast<size_t>(width) * height, '\xff');
  for (int y = 0; y < height; ++y) {
    std::copy_n(print.pixels.begin() + static_cast<ptrdiff_t>(y) * print.width, print.width,
                pgm.begin() + static_cast<ptrdiff_t>(start + static_cast<size_t>(y) * width +
                                                     (width - print.width)));
  }
  tool_test::WriteBytes(dir / "wide.pgm", std::vector<uint8_t>(pgm.begin(), pgm.end()));
  for (const char* format : {"iso", "ansi"}) {
    SCOPED_TRACE(format);
    const auto run =
        RunTool({"extract", "--format", format, "-o", dir / "record", dir / "wide.pgm"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(
        run.err.find("a minutia record holds each coordinate in 14 bits, 0 to 16383; minutia "),
        std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "record"));
  }
  const auto json = RunTool({"extract", "--json", dir / "wide.pgm"});
  ASSERT_EQ(json.status, 0) << json.err;
  ASSERT_EQ(RunTool({"extract", "--format", "xyt", "-o", dir / "xyt", dir / "wide.pgm"}).status, 0);
  const auto text = tool_test::ReadBytes(dir / "xyt");
  const std::vector<std::string> lines = tool_test::Lines(std::string(text.begin(), text.end()));
  const size_t list = json.out.find("\"minutiae\":[");
  EXPECT_EQ(static_cast<int>(lines.size()),
            Count(json.out.substr(list, json.out.find(']', list) - list), "{\"x\""));
  int below = 0, beyond = 0;
  for (const std::string& line : lines) (std::stoi(line) > 16383 ? beyond : below)++;
  EXPECT_GT(below, 0);
  EXPECT_GT(beyond, 0);
}

TEST(ToolMinutiaRecords, DecodeReportsABrokenRecordWithItsOffset) {
  tool_test::ScratchDir dir;
  const std::string image = tool_test::SampleImages().front();
  ASSERT_EQ(RunTool({"extract", "--format", "iso", "-o", dir / "r", image}).status, 0);
  auto bytes = tool_test::ReadBytes(dir / "r");
  bytes.resize(bytes.size() - 1);
  tool_test::WriteBytes(dir / "cut", bytes);
  const auto run = RunTool({"decode", dir / "cut"});
  EXPECT_NE(run.status, 0);
  EXPECT_NE(run.err.find("(byte "), std::string::npos) << run.err;
}

}  // namespace
