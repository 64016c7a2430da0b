// The readers' table of formats is the one list: detection follows it, and
// every text that lists formats or extensions (the unknown-format and
// empty-folder messages, the help of the tool and of `quality`, the man
// page) names exactly its set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "image_formats.h"
#include "tool_test_support.h"

namespace {

using tool_test::RunTool;
using tool_test::ScratchDir;
using vamor_tool::ImageFormat;
using vamor_tool::kImageFormats;

// The text with every run of white space as one space, as a reader of the
// filled help or the formatted man page sees it.
std::string Flowed(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool space = c == ' ' || c == '\n' || c == '\t';
    if (space && (out.empty() || out.back() == ' ')) continue;
    out += space ? ' ' : c;
  }
  return out;
}

// The man page's source as text: lines joined, roff's zero-width escape
// and the hyphen escapes taken out.
std::string ManPageText() {
  const std::filesystem::path page =
      std::filesystem::path(VAMOR_SAMPLES_DIR).parent_path() / "packaging" / "vamor.1";
  std::ifstream in(page);
  EXPECT_TRUE(in) << page;
  std::stringstream text;
  text << in.rdbuf();
  std::string out;
  const std::string source = text.str();
  for (size_t i = 0; i < source.size(); ++i) {
    if (source.compare(i, 2, "\\&") == 0) {
      ++i;
    } else if (source.compare(i, 2, "\\-") == 0) {
      out += '-';
      ++i;
    } else {
      out += source[i];
    }
  }
  return Flowed(out);
}

TEST(FormatTable, DetectionFollowsTheTableAndNoExtensionIsListedTwice) {
  const std::pair<ImageFormat, std::string> signatures[] = {
      {ImageFormat::kPgm, "P5"},
      {ImageFormat::kPgm, "P1"},
      {ImageFormat::kPng, "\x89PNG\r\n\x1a\n"},
      {ImageFormat::kTiff, std::string("II*\0", 4)},
      {ImageFormat::kTiff, std::string("MM\0+", 4)},
      {ImageFormat::kJpeg, "\xff\xd8\xff"},
      {ImageFormat::kBmp, "BM"},
      {ImageFormat::kJpeg2000, std::string("\0\0\0\x0cjP  \r\n\x87\n", 12)},
      {ImageFormat::kJpeg2000, "\xff\x4f\xff\x51"},
      {ImageFormat::kWsq, "\xff\xa0\xff"},
      {ImageFormat::kUnknown, "P8"},
      {ImageFormat::kUnknown, "\x89PNG"},
      {ImageFormat::kUnknown, "GIF89a"},
  };
  std::set<ImageFormat> seen;
  for (const auto& [format, bytes] : signatures) {
    SCOPED_TRACE(bytes);
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    EXPECT_EQ(vamor_tool::DetectImageFormat(data, bytes.size()), format);
    seen.insert(format);
  }
  // Every format of the table has a signature above.
  EXPECT_EQ(seen.size(), kImageFormats.size() + 1);

  std::set<std::string> extensions;
  for (const auto& entry : kImageFormats) {
    ASSERT_NE(entry.names[0], nullptr);
    ASSERT_NE(entry.extensions[0], nullptr) << entry.names[0];
    for (const char* extension : entry.extensions) {
      if (extension == nullptr) continue;
      EXPECT_TRUE(extensions.insert(extension).second) << extension;
      std::string upper = std::string("dir.x/IMAGE.") + extension;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_TRUE(vamor_tool::HasImageExtension(upper)) << upper;
    }
  }
  EXPECT_FALSE(vamor_tool::HasImageExtension("a.pngx"));
}

TEST(FormatTable, ListsNameEveryFormatInTableOrder) {
  EXPECT_EQ(vamor_tool::ImageFormatNames("or"),
            "PGM, PPM, PBM, PNG, TIFF, JPEG, BMP, JPEG 2000 or WSQ");
  EXPECT_EQ(vamor_tool::ImageExtensionList(),
            ".pgm .ppm .pbm .pnm .png .tif .tiff .jpg .jpeg .bmp .jp2 .j2k .j2c .wsq");
}

TEST(FormatTable, EveryTextThatListsFormatsNamesTheTablesSet) {
  const std::string names = vamor_tool::ImageFormatNames("and");
  const std::string extensions = vamor_tool::ImageExtensionList();
  ScratchDir dir;
  std::filesystem::create_directory(dir / "empty");
  std::ofstream(dir / "odd.bin") << "GIF89a";

  const auto usage = RunTool({"--help"});
  const auto quality = RunTool({"quality", "--help"});
  const auto empty = RunTool({"quality", dir / "empty"});
  const auto unknown = RunTool({"quality", dir / "odd.bin"});
  EXPECT_NE(Flowed(usage.out).find(names), std::string::npos) << usage.out;
  EXPECT_NE(Flowed(quality.out).find(names), std::string::npos) << quality.out;
  EXPECT_NE(Flowed(quality.out).find(extensions), std::string::npos) << quality.out;
  EXPECT_NE(empty.err.find("(" + extensions + ")"), std::string::npos) << empty.err;
  EXPECT_NE(unknown.err.find("(not " + vamor_tool::ImageFormatNames("or") + ")"), std::string::npos)
      << unknown.err;

  const std::string page = ManPageText();
  EXPECT_NE(page.find(vamor_tool::ImageFormatNames("or")), std::string::npos);
  EXPECT_NE(page.find(extensions), std::string::npos);
  // Where each format states its resolution, as the page lists it.
  for (const auto& entry : kImageFormats) {
    if (entry.resolution == nullptr) continue;
    EXPECT_NE(page.find(entry.names[0]), std::string::npos) << entry.names[0];
  }
}

#ifdef VAMOR_TOOL_MODULES
TEST(FormatTable, EveryModuleTheTableNamesIsBuilt) {
  const std::filesystem::path tool(VAMOR_TOOL_PATH);
  for (const auto& entry : kImageFormats) {
    if (entry.module == nullptr) continue;
    bool found = false;
    for (const auto& file :
         std::filesystem::recursive_directory_iterator(tool.parent_path().parent_path() / "lib")) {
      found = found || file.path().filename() == entry.module;
    }
    EXPECT_TRUE(found) << entry.module;
  }
}
#endif

}  // namespace
