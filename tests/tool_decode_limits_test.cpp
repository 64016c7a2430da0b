// Hostile files against the readers' limits: headers the extraction cannot
// take at the resolution that will be used are refused before decoding,
// decodes hold little more than the 8-bit image, JPEG work is bounded by
// scans times blocks, and concurrent decodes share one memory budget.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include "commands/compared_prints.h"
#include "commands/extraction_run.h"
#include "decode_budget.h"
#include "image_reader.h"
#include "tool_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using vamor_tool::DecodeLimits;
using vamor_tool::GreyImage;
using vamor_tool::ResolutionRule;

void Put32Be(Bytes* b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b->push_back(static_cast<uint8_t>(v >> s));
}

void PutLe(Bytes* b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes Deflate(const Bytes& raw) {
  uLongf size = compressBound(raw.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), raw.size(), 1), Z_OK);
  out.resize(size);
  return out;
}

void PngChunk(Bytes* png, const char* type, const Bytes& body) {
  Put32Be(png, static_cast<uint32_t>(body.size()));
  Bytes typed(type, type + 4);
  typed.insert(typed.end(), body.begin(), body.end());
  png->insert(png->end(), typed.begin(), typed.end());
  Put32Be(png, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// A 16-bit RGBA PNG of zero rows; `rows` of them stored (fewer: truncated).
Bytes Png16Rgba(uint32_t width, uint32_t height, uint32_t perMetre, uint32_t rows) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  Bytes ihdr;
  Put32Be(&ihdr, width);
  Put32Be(&ihdr, height);
  ihdr.insert(ihdr.end(), {16, 6, 0, 0, 0});
  PngChunk(&png, "IHDR", ihdr);
  if (perMetre > 0) {
    Bytes phys;
    Put32Be(&phys, perMetre);
    Put32Be(&phys, perMetre);
    phys.push_back(1);
    PngChunk(&png, "pHYs", phys);
  }
  PngChunk(&png, "IDAT", Deflate(Bytes(size_t{rows} * (1 + 8 * size_t{width}), 0)));
  PngChunk(&png, "IEND", {});
  return png;
}

// An 8-bit grey Deflate TIFF whose strips all point at one compressed blob.
Bytes SharedStripTiff(uint32_t side, uint32_t dpi) {
  const uint32_t rowsPerStrip = 64, strips = (side + rowsPerStrip - 1) / rowsPerStrip;
  const Bytes blob = Deflate(Bytes(size_t{side} * rowsPerStrip, 0));
  struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
  };
  std::vector<Entry> entries = {
      {256, 4, 1, side},  {257, 4, 1, side},   {258, 3, 1, 8}, {259, 3, 1, 8},
      {262, 3, 1, 1},     {273, 4, strips, 0}, {277, 3, 1, 1}, {278, 4, 1, rowsPerStrip},
      {279, 4, strips, 0}};
  if (dpi > 0) entries.insert(entries.end(), {{282, 5, 1, 0}, {296, 3, 1, 2}});
  const uint32_t ifdAt = 8, ifdSize = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  const uint32_t offsetsAt = ifdAt + ifdSize, countsAt = offsetsAt + 4 * strips;
  const uint32_t rationalAt = countsAt + 4 * strips, blobAt = rationalAt + 8;
  Bytes tiff = {'I', 'I', 42, 0};
  PutLe(&tiff, ifdAt, 4);
  PutLe(&tiff, static_cast<uint32_t>(entries.size()), 2);
  for (Entry e : entries) {
    if (e.tag == 273) e.value = offsetsAt;
    if (e.tag == 279) e.value = countsAt;
    if (e.tag == 282) e.value = rationalAt;
    PutLe(&tiff, e.tag, 2);
    PutLe(&tiff, e.type, 2);
    PutLe(&tiff, e.count, 4);
    PutLe(&tiff, e.value, 4);
  }
  PutLe(&tiff, 0, 4);
  for (uint32_t i = 0; i < strips; ++i) PutLe(&tiff, blobAt, 4);
  for (uint32_t i = 0; i < strips; ++i) PutLe(&tiff, static_cast<uint32_t>(blob.size()), 4);
  PutLe(&tiff, dpi, 4);
  PutLe(&tiff, 1, 4);
  tiff.insert(tiff.end(), blob.begin(), blob.end());
  return tiff;
}

// A flat grey progressive JPEG with one scan per coefficient and
// successive-approximation bit (694 valid scans), at `dpi`.
Bytes ManyScanJpeg(int side, int dpi) {
  std::vector<jpeg_scan_info> script;
  script.push_back({1, {0}, 0, 0, 0, 0});
  for (int k = 1; k < 64; ++k) {
    script.push_back({1, {0}, k, k, 0, 10});
    for (int bit = 10; bit > 0; --bit) script.push_back({1, {0}, k, k, bit, bit - 1});
  }
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = cinfo.image_height = static_cast<JDIMENSION>(side);
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  cinfo.density_unit = 1;
  cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(dpi);
  cinfo.scan_info = script.data();
  cinfo.num_scans = static_cast<int>(script.size());
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(side), 128);
  JSAMPROW r = row.data();
  while (cinfo.next_scanline < cinfo.image_height) jpeg_write_scanlines(&cinfo, &r, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

bool Decode(const Bytes& bytes, GreyImage* image, std::string* error) {
  static const ResolutionRule rule;  // the tool's default: plausible file values, else 500 dpi
  return vamor_tool::DecodeImage(bytes.data(), bytes.size(), image, error, DecodeLimits{&rule});
}

// Peak resident memory of this process in bytes (each test runs alone).
uint64_t PeakRss() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

TEST(ToolDecodeLimits, HeadersTheExtractionCannotTakeAreRefusedBeforeDecoding) {
  // 16384 x 16384 at 500 dpi is 32 times the extraction's pixel limit.
  const std::string tooLarge =
      "image of 16384x16384 pixels at 500 dpi is too large to process: 16384x16384 at 500 dpi is "
      "268435456 pixels, at most 8388608 in all";
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"png 16-bit rgba", Png16Rgba(16384, 16384, 0, 1)},
      {"tiff shared strips", SharedStripTiff(16384, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t peakBefore = vamor_tool::DecodeBudget::Process().Peak();
    GreyImage image;
    std::string error;
    EXPECT_FALSE(Decode(c.bytes, &image, &error));
    EXPECT_EQ(error.rfind(tooLarge, 0), 0u) << error;
    EXPECT_EQ(vamor_tool::DecodeBudget::Process().Peak(), peakBefore);  // nothing reserved
  }
  // The same header stating 5000 dpi is a 1638 x 1638 image to the
  // extraction: accepted, and the truncated data is then the cause.
  GreyImage image;
  std::string error;
  EXPECT_FALSE(Decode(Png16Rgba(16384, 16384, 196850, 1), &image, &error));
  EXPECT_EQ(error, "corrupt PNG file: Not enough image data");
}

TEST(ToolDecodeLimits, TiffSharedStripsDecodeWithinTwiceTheImage) {
  // 8192 x 8192 at 2000 dpi: accepted, 64 MiB of grey from a 3 KB file.
  const Bytes tiff = SharedStripTiff(8192, 2000);
  ASSERT_LT(tiff.size(), 8000u);
  const uint64_t before = PeakRss();
  GreyImage image;
  std::string error;
  ASSERT_TRUE(Decode(tiff, &image, &error)) << error;
  EXPECT_EQ(image.width, 8192);
  EXPECT_EQ(image.dpi, 2000);
  const uint64_t pixels = uint64_t{8192} * 8192;
  EXPECT_LT(PeakRss() - before, 2 * pixels) << "a 32-bit raster of the whole image would be 4x";
}

TEST(ToolDecodeLimits, Png16BitRgbaDecodesRowByRow) {
  const uint32_t side = 4096;  // at 2000 dpi: 1024 x 1024 for the extraction
  const Bytes png = Png16Rgba(side, side, 78740, side);
  const uint64_t before = PeakRss();
  GreyImage image;
  std::string error;
  ASSERT_TRUE(Decode(png, &image, &error)) << error;
  EXPECT_EQ(image.dpi, 2000);
  // Transparent black over white.
  EXPECT_EQ(image.pixels.front(), 255);
  const uint64_t pixels = uint64_t{side} * side;
  EXPECT_LT(PeakRss() - before, 2 * pixels) << "8-bit RGBA samples of the whole image are 4x";
}

TEST(ToolDecodeLimits, JpegWorkIsBoundedByScansTimesBlocks) {
  // 2560 x 2560 at 1000 dpi: 102400 blocks, each visited by 694 scans.
  const Bytes jpeg = ManyScanJpeg(2560, 1000);
  GreyImage image;
  std::string error;
  EXPECT_FALSE(Decode(jpeg, &image, &error));
  EXPECT_EQ(error.rfind("progressive JPEG refused, too much work: ", 0), 0u) << error;
  // The same scans over a small image are cheap and decode.
  const Bytes small = ManyScanJpeg(256, 500);
  ASSERT_TRUE(Decode(small, &image, &error)) << error;
  EXPECT_EQ(image.pixels[1000], 128);
}

TEST(ToolDecodeLimits, ConcurrentDecodesShareOneBudget) {
  auto& budget = vamor_tool::DecodeBudget::Process();
  const Bytes png = Png16Rgba(1024, 1024, 19685, 1024);  // about 1.2 MiB to decode
  budget.SetTotal(uint64_t{3} << 20);
  budget.ResetPeak();
  std::vector<std::thread> workers;
  std::vector<std::string> errors(8);
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < 4; ++round) {
        GreyImage image;
        if (!Decode(png, &image, &errors[t])) return;
      }
      errors[t].clear();
    });
  }
  for (auto& w : workers) w.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  EXPECT_LE(budget.Peak(), uint64_t{3} << 20);
  EXPECT_GE(budget.Peak(), uint64_t{1} << 20);

  // One image needing more than the whole budget fails at once.
  budget.SetTotal(uint64_t{1} << 20);
  GreyImage image;
  std::string error;
  EXPECT_FALSE(Decode(png, &image, &error));
  EXPECT_NE(error.find("MiB, more than the 1 MiB allowed"), std::string::npos) << error;
  budget.SetTotal(vamor_tool::kDefaultDecodeBudget);
}

// The bytes of a file being read count against the same budget as its
// decode, so workers reading large files at once stay within it: each read
// holds the file and its decode together, and one that cannot have both
// waits holding neither.
TEST(ToolDecodeLimits, FileBytesCountAgainstTheBudgetBesidesTheDecode) {
  auto& budget = vamor_tool::DecodeBudget::Process();
  tool_test::ScratchDir dir;
  const int side = 1024;  // 1 MiB of raster, 1 MiB of 8-bit image
  {
    std::ofstream pgm(dir / "a.pgm", std::ios::binary);
    pgm << "P5\n" << side << " " << side << "\n255\n" << std::string(size_t{side} * side, '\x80');
  }
  const uint64_t file = std::filesystem::file_size(dir / "a.pgm");
  budget.SetTotal(uint64_t{5} << 20);
  budget.ResetPeak();
  std::vector<std::thread> workers;
  std::vector<std::string> errors(8);
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&, t] {
      GreyImage image;
      std::vector<uint8_t> bytes;
      for (int round = 0; round < 4; ++round) {
        if (!vamor_tool::ReadImageFile(dir / "a.pgm", &image, &errors[t], &bytes)) return;
        if (image.pixels.size() != size_t{side} * side || image.pixels[7] != 0x80) return;
      }
      errors[t].clear();
    });
  }
  for (auto& w : workers) w.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  EXPECT_LE(budget.Peak(), uint64_t{5} << 20);
  EXPECT_GE(budget.Peak(), file + uint64_t{side} * side);

  // A file and its decode that together exceed the budget are refused at
  // once, naming both; a file larger than the budget before it is read.
  const struct {
    uint64_t total;
    const char* cause;
  } cases[] = {
      {file + (uint64_t{1} << 19), "needs 1 MiB besides the file's 2 MiB, more than the 1 MiB"},
      {uint64_t{1} << 19, "file too large: reading it needs 2 MiB, more than the 0 MiB allowed"},
  };
  for (const auto& c : cases) {
    budget.SetTotal(c.total);
    GreyImage image;
    std::string error;
    EXPECT_FALSE(vamor_tool::ReadImageFile(dir / "a.pgm", &image, &error));
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    // The prints `compare` and `identify` load are read the same way.
    vamor_tool::ComparedPrint print;
    error.clear();
    EXPECT_FALSE(vamor_tool::LoadComparedPrint(dir / "a.pgm", vamor_tool::ExtractionSettings(),
                                               nullptr, &print, &error));
    EXPECT_NE(error.find(c.cause), std::string::npos) << error;
  }
  budget.SetTotal(vamor_tool::kDefaultDecodeBudget);
}

// A batch's reads reserve, with the decode, what the extraction will hold for
// the image's size at 500 dpi, and keep it with the image until the worker
// is done with it: workers on large images wait for each other instead of
// extracting all at once, and an image whose extraction alone needs more
// than the budget still runs, alone.
TEST(ToolDecodeLimits, BatchReadsReserveTheExtractionUntilTheImageIsDone) {
  using vamor_tool::ExtractionWork;
  auto& budget = vamor_tool::DecodeBudget::Process();
  tool_test::ScratchDir dir;
  const int side = 1500;  // above 2 M pixels: extracted on a thread of its own
  {
    std::string ridges(size_t{side} * side, '\0');
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        ridges[static_cast<size_t>(y) * side + x] =
            static_cast<char>(static_cast<uint8_t>(128 + 100 * std::sin((x + 0.5 * y) / 1.5)));
      }
    }
    std::ofstream pgm(dir / "a.pgm", std::ios::binary);
    pgm << "P5\n" << side << " " << side << "\n255\n" << ridges;
  }
  const std::string path = dir / "a.pgm";
  const uint64_t file = std::filesystem::file_size(path);
  const uint64_t pixels = uint64_t{side} * side;
  const ExtractionWork work = ExtractionWork::kFull;
  const uint64_t extraction = vamor_tool::ExtractionPeakBytes(side, side, work);
  ResolutionRule rule;
  std::vector<uint8_t> bytes;

  // Alone: the file, the pixels and the extraction at the height of the
  // read; the pixels and the extraction once it is done; nothing after.
  // At 1000 dpi the extraction is that of the 750 x 750 image it works on.
  const struct {
    int dpi;
    int side500;
  } sizes[] = {{0, side}, {1000, side / 2}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.dpi);
    rule.overrideDpi = size.dpi;
    const uint64_t held = vamor_tool::ExtractionPeakBytes(size.side500, size.side500, work);
    budget.ResetPeak();
    GreyImage image;
    std::string error;
    ASSERT_TRUE(vamor_tool::ReadImageFile(path, &image, &error, &bytes,
                                          vamor_tool::ExtractionLimits(&rule, &work)))
        << error;
    EXPECT_EQ(budget.Peak(), file + pixels + held);
    EXPECT_EQ(vamor_tool::ReservedBytes(image.reservation), image.pixels.capacity() + held);
    vamor_tool::EndOfImage(&image);
    EXPECT_EQ(vamor_tool::ReservedBytes(image.reservation), 0u);
  }
  rule.overrideDpi = 0;

  // Four workers on room for two: every read and extraction succeeds (a read
  // that waited for room carries no cause from its first try), and the most
  // held at once covers at least one image's extraction and stays within
  // the budget.
  const uint64_t total = 2 * (file + pixels + extraction) + extraction / 2;
  budget.SetTotal(total);
  budget.ResetPeak();
  std::vector<std::thread> workers;
  std::vector<std::string> errors(4);
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      GreyImage image;
      std::vector<uint8_t> fileBytes;
      vamor_tool::Extraction e;
      for (int round = 0; round < 3; ++round) {
        if (!vamor_tool::ReadImageFile(path, &image, &errors[t], &fileBytes,
                                       vamor_tool::ExtractionLimits(&rule, &work)) ||
            !errors[t].empty()) {
          errors[t] = "read: " + errors[t];
          return;
        }
        if (!vamor_tool::RunExtraction(image, {500, "default"}, nullptr,
                                       vamor_tool::ExtractionRequest(), &e, &errors[t])) {
          return;
        }
        vamor_tool::EndOfImage(&image);
      }
    });
  }
  for (auto& w : workers) w.join();
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  EXPECT_GE(budget.Peak(), file + pixels + extraction);
  EXPECT_LE(budget.Peak(), total);

  // A budget smaller than one image's extraction: the image is read and
  // extracted all the same, holding all the budget has besides the file.
  budget.SetTotal(file + pixels + extraction / 2);
  {
    GreyImage image;
    std::string error;
    vamor_tool::Extraction e;
    ASSERT_TRUE(vamor_tool::ReadImageFile(path, &image, &error, &bytes,
                                          vamor_tool::ExtractionLimits(&rule, &work)))
        << error;
    EXPECT_EQ(vamor_tool::ReservedBytes(image.reservation), pixels + extraction / 2);
    EXPECT_TRUE(vamor_tool::RunExtraction(image, {500, "default"}, nullptr,
                                          vamor_tool::ExtractionRequest(), &e, &error))
        << error;
  }
  budget.SetTotal(vamor_tool::kDefaultDecodeBudget);
}

}  // namespace
