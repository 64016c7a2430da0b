// The image readers in process: every layout of every format gives back
// the grey pixels it was written from, resolutions come from the file, and
// damaged or hostile files fail with a message instead of a crash.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdlib>
#include <random>

#include "grey_conversion.h"
#include "image_reader.h"
#include "tool_test_support.h"

namespace {

using tool_test::Grey;
using tool_test::Layout;
using vamor_tool::GreyImage;

// Folds success and failure into one return value. On failure the image is reset to a default
// GreyImage, so nothing a decoder filled in before giving up reaches the caller. Tests therefore
// read width 0 as "rejected" and the expected width as "decoded", with the cause left in error.
GreyImage Decode(const std::vector<uint8_t>& bytes, std::string* error) {
  GreyImage image;
  if (!vamor_tool::DecodeImage(bytes.data(), bytes.size(), &image, error)) image = GreyImage{};
  return image;
}

// The writer is a plain function pointer, which the captureless generic lambdas below convert to.
// Because their parameters are auto, the unqualified WritePng, WriteTiff and WriteBmp are looked
// up through the namespace of Grey, so no using declarations are needed for them. A lambda that
// captures something would no longer fit this field.
struct LosslessCase {
  const char* name;
  void (*write)(const std::string& path, const Grey& image);
  const char* format;
};

// Where a TIFF row passes 0, 2, 5 or 0, 2, 8 after the layout, the numbers are the resolution, its
// unit and the TIFF compression scheme: 5 is LZW and 8 is deflate.
const LosslessCase kLossless[] = {
    {"png grey 8", [](auto& p, auto& g) { WritePng(p, g, Layout::kGrey8); }, "png"},
    {"png grey 16", [](auto& p, auto& g) { WritePng(p, g, Layout::kGrey16); }, "png"},
    {"png rgb", [](auto& p, auto& g) { WritePng(p, g, Layout::kRgb); }, "png"},
    {"png palette", [](auto& p, auto& g) { WritePng(p, g, Layout::kPalette); }, "png"},
    {"png grey+alpha", [](auto& p, auto& g) { WritePng(p, g, Layout::kGreyAlpha); }, "png"},
    {"png interlaced", [](auto& p, auto& g) { WritePng(p, g, Layout::kInterlaced); }, "png"},
    {"tiff grey 8", [](auto& p, auto& g) { WriteTiff(p, g, Layout::kGrey8); }, "tiff"},
    {"tiff grey 16", [](auto& p, auto& g) { WriteTiff(p, g, Layout::kGrey16); }, "tiff"},
    {"tiff rgb", [](auto& p, auto& g) { WriteTiff(p, g, Layout::kRgb); }, "tiff"},
    {"tiff palette", [](auto& p, auto& g) { WriteTiff(p, g, Layout::kPalette); }, "tiff"},
    {"tiff min-is-white", [](auto& p, auto& g) { WriteTiff(p, g, Layout::kMinIsWhite); }, "tiff"},
    {"tiff lzw", [](auto& p, auto& g) { WriteTiff(p, g, Layout::kGrey8, 0, 2, 5); }, "tiff"},
    {"tiff deflate", [](auto& p, auto& g) { WriteTiff(p, g, Layout::kGrey8, 0, 2, 8); }, "tiff"},
    {"bmp palette", [](auto& p, auto& g) { WriteBmp(p, g, Layout::kGrey8); }, "bmp"},
    {"bmp rgb", [](auto& p, auto& g) { WriteBmp(p, g, Layout::kRgb); }, "bmp"},
};

TEST(ToolImageReader, EveryLosslessLayoutGivesBackTheGreyPixels) {
  tool_test::ScratchDir dir;
  // Odd sizes catch row padding and stride mistakes (BMP rows are padded to 4 bytes).
  const Grey source = tool_test::Gradient(37, 23);
  // At width 37 a BMP row of 8-bit samples grows from 37 to 40 bytes, and a 24-bit row from 111 to
  // 112, so both BMP layouts really carry padding.
  for (const LosslessCase& c : kLossless) {
    SCOPED_TRACE(c.name);
    // The name has no extension and is shared by all the cases, so the reader can tell the format
    // only from the content. A match on image.format below thus tests that detection too.
    const std::string path = dir / "image";
    c.write(path, source);
    GreyImage image;
    std::string error;
    // A failed ASSERT leaves the whole test, not just this round, so the layouts after a broken
    // one go unchecked until it decodes again.
    ASSERT_TRUE(vamor_tool::ReadImageFile(path, &image, &error)) << error;
    EXPECT_STREQ(image.format, c.format);
    EXPECT_EQ(image.width, source.width);
    EXPECT_EQ(image.height, source.height);
    // Exact equality holds for the colour layouts too, because a pixel with equal red, green and
    // blue keeps its value as luma; 200, 200, 200 gives 200.
    EXPECT_EQ(image.pixels, source.pixels);
  }
}

TEST(ToolImageReader, JpegDecodesCloseToItsSource) {
  tool_test::ScratchDir dir;
  const Grey source = tool_test::LoadPgm(tool_test::SampleImages().at(0));
  for (bool colour : {false, true}) {
    SCOPED_TRACE(colour ? "YCbCr" : "grey");
    tool_test::WriteJpeg(dir / "a.jpg", source, 0, 0, colour);
    std::string error;
    GreyImage image = Decode(tool_test::ReadBytes(dir / "a.jpg"), &error);
    // These two size checks must stop the test, since the loop below indexes source.pixels by the
    // decoded image's length. A failed decode also ends here, as width 0, with its message
    // printed.
    ASSERT_EQ(image.width, source.width) << error;
    ASSERT_EQ(image.height, source.height);
    double total = 0;
    for (size_t i = 0; i < image.pixels.size(); ++i) {
      total += std::abs(image.pixels[i] - source.pixels[i]);
    }
    // Quality 95: a few grey levels on average; a channel or row mix-up is far more.
    EXPECT_LT(total / image.pixels.size(), 4.0);
  }
}

TEST(ToolImageReader, ColourAndAlphaBecomeGrey) {
  // Rec. 601 luma, rounded; transparent pixels lie over white.
  EXPECT_EQ(vamor_tool::LumaOf(255, 0, 0), 76);
  // The exact value is 0.587 * 255 = 149.685, so 150 shows rounding to nearest; truncation would
  // give 149. Red is 76.245 and blue 29.07, which round down.
  EXPECT_EQ(vamor_tool::LumaOf(0, 255, 0), 150);
  EXPECT_EQ(vamor_tool::LumaOf(0, 0, 255), 29);
  EXPECT_EQ(vamor_tool::LumaOf(200, 200, 200), 200);
  // Three pixels of four samples each, red, green, blue, alpha; the 4 and 3 passed below are the
  // samples per pixel and the number of pixels.
  const uint8_t samples[] = {0, 0, 0, 0, 0, 0, 0, 255, 100, 100, 100, 128};
  uint8_t grey[3];
  vamor_tool::SamplesToGrey(samples, 4, 3, grey);
  EXPECT_EQ(grey[0], 255);  // fully transparent black
  EXPECT_EQ(grey[1], 0);    // opaque black
  EXPECT_EQ(grey[2], 177);  // 100 at alpha 128 over white: (100*128 + 255*127) / 255 = 177.2
}

TEST(ToolImageReader, ResolutionComesFromTheFile) {
  tool_test::ScratchDir dir;
  const Grey g = tool_test::Gradient(32, 32);
  struct Case {
    const char* name;
    void (*write)(const std::string& path, const Grey& image);
    int dpi;
  };
  // An expected 0 stands for "the file states no usable resolution". The others need conversion
  // and rounding: 19685 per metre * 0.0254 = 499.999, which must become 500 and not 499, and 197
  // per cm * 2.54 = 500.38, also 500. TIFF unit 1 and JPEG unit 0 give a ratio without a length,
  // so their numbers must be ignored.
  const Case cases[] = {
      {"png 19685 per metre", [](auto& p, auto& g) { WritePng(p, g, Layout::kGrey8, 19685); }, 500},
      {"png 39370 per metre", [](auto& p, auto& g) { WritePng(p, g, Layout::kGrey8, 39370); },
       1000},
      {"png without pHYs", [](auto& p, auto& g) { WritePng(p, g); }, 0},
      {"tiff 569 per inch", [](auto& p, auto& g) { WriteTiff(p, g, Layout::kGrey8, 569, 2); }, 569},
      {"tiff 196.85 per cm", [](auto& p, auto& g) { WriteTiff(p, g, Layout::kGrey8, 196.85f, 3); },
       500},
      {"tiff without unit", [](auto& p, auto& g) { WriteTiff(p, g, Layout::kGrey8, 500, 1); }, 0},
      {"tiff without resolution", [](auto& p, auto& g) { WriteTiff(p, g); }, 0},
      {"jpeg 1000 per inch", [](auto& p, auto& g) { WriteJpeg(p, g, 1000, 1); }, 1000},
      {"jpeg 197 per cm", [](auto& p, auto& g) { WriteJpeg(p, g, 197, 2); }, 500},
      {"jpeg aspect ratio only", [](auto& p, auto& g) { WriteJpeg(p, g, 1, 0); }, 0},
      {"bmp 500 dpi", [](auto& p, auto& g) { WriteBmp(p, g, Layout::kGrey8, 500); }, 500},
      {"bmp no resolution", [](auto& p, auto& g) { WriteBmp(p, g, Layout::kGrey8, 0); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.write(dir / "image", g);
    GreyImage image;
    std::string error;
    ASSERT_TRUE(vamor_tool::ReadImageFile(dir / "image", &image, &error)) << error;
    EXPECT_EQ(image.dpi, c.dpi);
  }
}

// Every encoding of one small image, to be damaged by the tests below.
std::vector<std::pair<std::string, std::vector<uint8_t>>> EncodedImages() {
  tool_test::ScratchDir dir;
  const Grey g = tool_test::Gradient(40, 24);
  // Most of the files state a resolution, so that the damage done by the tests can also land in
  // the fields that hold it.
  tool_test::WritePng(dir / "png", g, Layout::kGrey8, 19685);
  tool_test::WritePng(dir / "png16", g, Layout::kGrey16);
  tool_test::WriteTiff(dir / "tiff", g, Layout::kGrey8, 500);
  tool_test::WriteTiff(dir / "tifflzw", g, Layout::kGrey8, 500, 2, 5);
  tool_test::WriteJpeg(dir / "jpeg", g, 500, 1);
  tool_test::WriteBmp(dir / "bmp", g, Layout::kGrey8, 500);
  tool_test::WriteBmp(dir / "bmp24", g, Layout::kRgb, 500);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
  // The files are read into memory here, so callers need nothing from the scratch directory once
  // this function returns. A new encoding must be both written above and named in this list.
  for (const char* name : {"png", "png16", "tiff", "tifflzw", "jpeg", "bmp", "bmp24"}) {
    out.push_back({name, tool_test::ReadBytes(dir / name)});
  }
  return out;
}

TEST(ToolImageReader, EveryTruncationFailsWithAMessage) {
  for (const auto& [name, bytes] : EncodedImages()) {
    SCOPED_TRACE(name);
    std::string error;
    // Proves that the undamaged bytes decode. Without it, an encoding the reader never accepts
    // would pass every truncation below.
    ASSERT_EQ(Decode(bytes, &error).width, 40) << error;
    // Tries each proper prefix, from no bytes at all up to one byte short of the whole file.
    for (size_t length = 0; length < bytes.size(); ++length) {
      std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length));
      // The vector's exact size lets the address sanitizer catch any read past the end.
      cut.shrink_to_fit();
      // A message left by the previous length would otherwise satisfy the check for a non-empty
      // error.
      error.clear();
      GreyImage image;
      const bool ok = vamor_tool::DecodeImage(cut.data(), cut.size(), &image, &error);
      // A TIFF whose last bytes are tags nobody reads may still decode whole.
      if (ok) {
        EXPECT_EQ(image.pixels, Decode(bytes, &error).pixels) << "length " << length;
      } else {
        EXPECT_FALSE(error.empty()) << "length " << length;
      }
    }
  }
}

TEST(ToolImageReader, CorruptedBytesNeverCrash) {
  // The fixed seed makes every run damage the same bytes, so a failure can be repeated. Adding an
  // encoding or changing the number of draws shifts the damage done to everything after it.
  std::mt19937 random(12345);
  for (const auto& [name, bytes] : EncodedImages()) {
    SCOPED_TRACE(name);
    for (int trial = 0; trial < 400; ++trial) {
      std::vector<uint8_t> damaged = bytes;
      // Cycles through 1, 2, 3 and 4 changed bytes: trial 0 changes one, trial 3 four, trial 4 one
      // again.
      const int flips = 1 + trial % 4;
      for (int f = 0; f < flips; ++f) {
        // The new byte may equal the old one, or two changes may hit the same place, so a trial
        // can leave the file as it was. That does no harm, as the checks below accept either
        // outcome.
        damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
      }
      std::string error;
      GreyImage image;
      if (vamor_tool::DecodeImage(damaged.data(), damaged.size(), &image, &error)) {
        // Damage in the pixel data can go unnoticed, so success is allowed, but the buffer must
        // still match the stated size. The cast comes first so that the product is computed in
        // size_t and not in int.
        EXPECT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * image.height);
      } else {
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

TEST(ToolImageReader, HostileSizesAreRejectedBeforeAllocating) {
  // Headers that claim an enormous image over a few bytes of data.
  tool_test::ScratchDir dir;
  const Grey g = tool_test::Gradient(16, 16);
  // The comma operator writes the file first and then yields its bytes as the initial value. The
  // loop below sets each big-endian size to 00 ff ff ff, which is 16777215; the zero top byte
  // keeps it within the 31 bits PNG allows.
  std::vector<uint8_t> png = (tool_test::WritePng(dir / "p", g), tool_test::ReadBytes(dir / "p"));
  // IHDR width and height at bytes 16..23; the chunk CRC is checked after them.
  for (int i = 16; i < 24; ++i) png[i] = i % 4 == 0 ? 0x00 : 0xff;
  std::vector<uint8_t> jpeg = (tool_test::WriteJpeg(dir / "j", g), tool_test::ReadBytes(dir / "j"));
  // Adding 8 to i, instead of taking 8 from the size, keeps the last index written in range and
  // cannot wrap for a short file.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {  // SOF0: height and width at +5..+8
      // Both sizes become 65535, the largest a JPEG header can state: about 4.29 billion pixels,
      // more than a 32-bit int can count.
      jpeg[i + 5] = jpeg[i + 6] = jpeg[i + 7] = jpeg[i + 8] = 0xff;
      break;
    }
  }
  for (auto* bytes : {&png, &jpeg}) {
    std::string error;
    EXPECT_EQ(Decode(*bytes, &error).width, 0);
    EXPECT_FALSE(error.empty());
  }
}

TEST(ToolImageReader, EmptyAndUnknownInputsNameTheCause) {
  std::string error;
  Decode({}, &error);
  EXPECT_EQ(error, "empty file");
  Decode({'G', 'I', 'F', '8', '9', 'a'}, &error);
  EXPECT_NE(error.find("unrecognised image format"), std::string::npos) << error;
  // P2 opens the plain-text kind of PGM. The message has to mention PGM, so that the user learns
  // which family the file belongs to.
  Decode({'P', '2', '\n'}, &error);
  EXPECT_NE(error.find("PGM"), std::string::npos) << error;
  GreyImage image;
  EXPECT_FALSE(vamor_tool::ReadImageFile("/nonexistent/x.png", &image, &error));
  EXPECT_EQ(error, "No such file or directory");
  // A directory exists, so it does not give the error above and needs a cause of its own.
  EXPECT_FALSE(vamor_tool::ReadImageFile("/", &image, &error));
  EXPECT_EQ(error, "is a directory");
}

TEST(ToolImageReader, DirectoryWalkPicksImagesByExtension) {
  EXPECT_TRUE(vamor_tool::HasImageExtension("a/b.PNG"));
  EXPECT_TRUE(vamor_tool::HasImageExtension("b.tiff"));
  EXPECT_TRUE(vamor_tool::HasImageExtension("b.JPEG"));
  EXPECT_FALSE(vamor_tool::HasImageExtension("notes.txt"));
  // The dot belongs to a folder, so only the last part of the path may decide. The next case has
  // no dot at all: a file merely called "png" is not an image.
  EXPECT_FALSE(vamor_tool::HasImageExtension("a.png/readme"));
  EXPECT_FALSE(vamor_tool::HasImageExtension("png"));
}

}  // namespace

namespace {

// Each run of spaces, tabs and line breaks becomes one space, and none is kept at either end, so a
// text of line breaks alone comes out empty.
TEST(ToolImageReader, CausesAreOneLine) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Warning image; Tag InkNames:\n  Value 2 of NumberOfInks\r\n",
       "Warning image; Tag InkNames: Value 2 of NumberOfInks"},
      {"\ttabs\tand  spaces ", "tabs and spaces"},
      {"plain", "plain"},
      {"\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vamor_tool::OneLineCause(c.in), c.out);
}

// libtiff also reports, through its error handler, a tag it drops while
// opening (here in a message of three lines); the cause shown is the error
// that stopped the decode, on one line.
TEST(ToolImageReader, TiffCauseIsTheFailingErrorOnOneLine) {
  // A little-endian TIFF header, with the directory at byte 8 and its entry count, 11, in the last
  // two bytes. The count must equal the number of entry calls below.
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0, 11, 0};
  // Appends one 12-byte directory entry: tag, type, a count fixed at 1, then the value, low byte
  // first. Tags must be added in ascending order, as TIFF requires.
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    const uint8_t e[12] = {uint8_t(tag),
                           uint8_t(tag >> 8),
                           uint8_t(type),
                           0,
                           1,
                           0,
                           0,
                           0,
                           uint8_t(value),
                           uint8_t(value >> 8),
                           uint8_t(value >> 16),
                           uint8_t(value >> 24)};
    tiff.insert(tiff.end(), e, e + 12);
  };
  entry(256, 3, 32);  // 32 x 32, 8-bit grey, uncompressed, one strip
  entry(257, 3, 32);
  entry(258, 3, 8);
  entry(259, 3, 1);
  entry(262, 3, 1);
  // The finished file is only 146 bytes: 10 of header and entry count, 11 * 12 of entries and 4 at
  // the end. Reading the strip at 100000 is therefore bound to fail.
  entry(273, 4, 100000);  // the strip lies past the end of the file
  entry(277, 3, 1);
  entry(278, 3, 32);
  entry(279, 4, 1024);
  entry(333, 2, 0);  // InkNames "a", "b" for one sample: reported and dropped
  // Changes the count of the entry just added from 1 to 4; it sits 4 bytes into the 12, so 8 from
  // the end. Four bytes of text fit in the value field itself, which the copy below fills. Both
  // steps count from the end of the vector, so they must come before the next entry.
  tiff[tiff.size() - 8] = 4;
  const uint8_t names[4] = {'a', 0, 'b', 0};
  std::copy(names, names + 4, tiff.end() - 4);
  entry(334, 3, 3);  // NumberOfInks 3
  // A next-directory offset of zero ends the chain of directories.
  tiff.insert(tiff.end(), 4, 0);
  std::string error;
  EXPECT_EQ(Decode(tiff, &error).width, 0);
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  // The dropped tag must not be what the user reads, since the decode would have gone on without
  // it.
  EXPECT_EQ(error.find("Ink"), std::string::npos) << error;
  EXPECT_NE(error.find("Read error"), std::string::npos) << error;
}

}  // namespace

namespace {

// A TIFF stored bottom row first says so in its Orientation tag; the image
// comes back top row first, whichever path decodes it.
TEST(ToolImageReader, TiffOrientationIsHonoured) {
  tool_test::ScratchDir dir;
  const Grey g = tool_test::Gradient(20, 12);
  // One sample is written as grey and three as RGB, so that both kinds of TIFF are checked for row
  // order.
  for (int samples : {1, 3}) {
    SCOPED_TRACE(samples);
    const std::string path = dir / "flipped.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, g.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, g.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, samples == 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_BOTLEFT);
    for (int y = 0; y < g.height; ++y) {
      std::vector<uint8_t> row;
      for (int x = 0; x < g.width; ++x) {
        // Stores the rows in reverse: with height 12, file row 0 takes image row 11. Repeating the
        // grey value for each sample makes the RGB pixels neutral, so they convert back exactly.
        row.insert(row.end(), samples, g.pixels[(g.height - 1 - y) * g.width + x]);
      }
      ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    }
    // Closing writes out the directory and any buffered data, so it must come before the file is
    // read back.
    TIFFClose(tif);
    GreyImage image;
    std::string error;
    ASSERT_TRUE(vamor_tool::ReadImageFile(path, &image, &error)) << error;
    EXPECT_EQ(image.pixels, g.pixels);
  }
}

}  // namespace
