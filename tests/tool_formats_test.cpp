// Every common layout of BMP and netpbm, built byte by byte here, decodes to
// the pixels it holds and scores as the 8-bit PGM of those pixels does;
// unsupported variants say so; a multipage TIFF warns of its other pages;
// lossless JPEG 2000 gives back its pixels and the capture resolution.
#include <gtest/gtest.h>
#include <openjpeg.h>
#include <tiffio.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "grey_conversion.h"
#include "image_reader.h"
#include "pgm_reader.h"
#include "tool_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tool_test::Grey;

// Appends the low `bytes` bytes of v, least significant first, as BMP stores its numbers: Le(&b,
// 0x1234, 2) appends 0x34, 0x12. At most 4 bytes, since a 32-bit value cannot be shifted further.
void Le(Bytes* b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Rescales v from the range 0..from to 0..to, rounding to the nearest step: Round(200, 255, 31) is
// (6200 + 127) / 255 = 24. The product v * to must fit in 32 bits, which 255 * 65535 does.
uint32_t Round(uint32_t v, uint32_t from, uint32_t to) {
  return (v * to + from / 2) / from;
}

// Applies f to each pixel of a copy; the size and the source stay as they are.
Grey Map(const Grey& g, uint8_t (*f)(uint8_t)) {
  Grey out = g;
  for (uint8_t& p : out.pixels) p = f(p);
  return out;
}

// How a BMP stores its pixels.
struct BmpLayout {
  const char* name;
  uint32_t header;  // 12 (OS/2 1.x), 40, 56, 124 (Windows), 64 (OS/2 2.x)
  uint32_t bits;
  uint32_t compression;  // 0 RGB, 1 RLE8, 2 RLE4, 3 BITFIELDS
  // PixelOf uses these for pixels deeper than 8 bits. A zero mask means that the channel is
  // absent.
  uint32_t masks[4];     // red, green, blue, alpha
  // Stored as a negative height, with the first row of the image first.
  bool topDown;
};

// Palette indices or packed pixels of one grey value.
uint32_t PixelOf(const BmpLayout& l, uint8_t v) {
  // Index 1 is the palette's 255 and index 0 its 0, so the threshold matches Binary.
  if (l.bits == 1) return v >= 128;
  // The 16 palette greys are 17 apart, so 200 becomes index 11, which the palette shows as 187.
  if (l.bits == 4) return v / 17;
  if (l.bits == 8) return v;
  uint32_t p = 0;
  for (int c = 0; c < 4; ++c) {
    const uint32_t m = l.masks[c];
    // An absent channel must be skipped: the search for its lowest set bit would never end on a
    // zero mask.
    if (m == 0) continue;
    int shift = 0;
    while (((m >> shift) & 1) == 0) ++shift;
    // Moved down to bit 0, a contiguous mask is also the channel's largest value: 0x7e0 >> 5 is
    // 63.
    const uint32_t max = m >> shift;
    // Alpha is written fully opaque, the colours as the scaled grey. With the 565 masks, 200 gives
    // 24, 49 and 24, packed as 0xc638.
    p |= (c == 3 ? max : Round(v, 255, max)) << shift;
  }
  return p;
}

// RLE8 or RLE4 rows: runs of equal indices, literal groups where they differ.
void RleRows(const Grey& g, const BmpLayout& l, Bytes* out) {
  const bool four = l.compression == 2;
  // Rows go bottom-up, the only order in which RLE bitmaps are stored.
  for (int y = g.height - 1; y >= 0; --y) {
    std::vector<uint32_t> row(g.width);
    for (int x = 0; x < g.width; ++x) row[x] = PixelOf(l, g.pixels[y * g.width + x]);
    int x = 0;
    while (x < g.width) {
      int run = 1;
      while (x + run < g.width && run < 255 && row[x + run] == row[x]) ++run;
      // After a zero byte, the counts 0, 1 and 2 are escape codes, so a literal group needs at
      // least 3 pixels. With fewer left in the row, a single pixel is written as a run of 1.
      if (run >= 2 || g.width - x < 3) {
        out->push_back(static_cast<uint8_t>(run));
        // An RLE4 run alternates between the two halves of its byte, so both hold the same index.
        out->push_back(static_cast<uint8_t>(four ? row[x] << 4 | row[x] : row[x]));
        x += run;
        continue;
      }
      int literal = 1;
      // The group grows until the next two pixels are equal, where a run can take over. It ends at
      // 254 pixels because the count is one byte.
      while (x + literal < g.width && literal < 254 &&
             (x + literal + 1 >= g.width || row[x + literal] != row[x + literal + 1])) {
        ++literal;
      }
      // Raises a short group to the smallest legal size. For the row 5 9 9 9 the scan stops after
      // the 5, the group takes 5 9 9, and the last 9 follows as a run of 1.
      if (literal < 3) literal = 3;
      if (x + literal > g.width) literal = g.width - x;
      out->push_back(0);
      out->push_back(static_cast<uint8_t>(literal));
      Bytes data;
      for (int i = 0; i < literal; ++i) {
        if (!four) {
          data.push_back(static_cast<uint8_t>(row[x + i]));
        } else if (i % 2 == 0) {
          // The first pixel of each pair takes the high half of the byte, the second is merged
          // into the low half.
          data.push_back(static_cast<uint8_t>(row[x + i] << 4));
        } else {
          data.back() |= static_cast<uint8_t>(row[x + i]);
        }
      }
      // Literal data is padded to an even number of bytes, while the count before it stays in
      // pixels: three RLE8 pixels take 4 bytes, and so do five RLE4 pixels.
      if (data.size() % 2) data.push_back(0);
      out->insert(out->end(), data.begin(), data.end());
      x += literal;
    }
    // The pair 0, 0 ends a row; 0, 1 after the last row ends the bitmap.
    out->insert(out->end(), {0, 0});
  }
  out->insert(out->end(), {0, 1});
}

// Builds the info header with its masks and palette first, then the pixels, and only then the
// 14-byte file header, because that one states the offset and size of the others. perMetre is the
// density for both axes.
Bytes MakeBmp(const Grey& g, const BmpLayout& l, uint32_t perMetre) {
  Bytes info;
  // The 12-byte header has 16-bit dimensions and no fields for compression or density, so
  // l.compression and perMetre do not reach the file.
  if (l.header == 12) {
    Le(&info, 12, 4), Le(&info, g.width, 2), Le(&info, g.height, 2), Le(&info, 1, 2);
    Le(&info, l.bits, 2);
  } else {
    Le(&info, l.header, 4), Le(&info, g.width, 4);
    // A negative height tells the reader that the rows run from the top down.
    Le(&info, l.topDown ? static_cast<uint32_t>(-g.height) : g.height, 4);
    Le(&info, 1, 2), Le(&info, l.bits, 2), Le(&info, l.compression, 4), Le(&info, 0, 4);
    // The two zeros after the densities are the colour counts; zero used colours means the full
    // palette for the bit depth.
    Le(&info, perMetre, 4), Le(&info, perMetre, 4), Le(&info, 0, 4), Le(&info, 0, 4);
    // In these headers the masks are fields of the header itself, directly after the first 40
    // bytes.
    const bool windowsMasks = l.header == 56 || l.header == 124;
    for (int c = 0; c < 4 && windowsMasks; ++c) Le(&info, l.masks[c], 4);
    // Brings the header to its stated length: longer ones are filled with zeros, and a length of
    // 20 cuts it right after the compression field.
    info.resize(l.header, 0);
    // With a 40-byte header the bit-field masks follow it as a separate block of three, without
    // alpha. They are appended after the resize, which would otherwise cut them off, and so count
    // towards the pixel offset.
    if (l.header == 40 && l.compression == 3) {
      for (int c = 0; c < 3; ++c) Le(&info, l.masks[c], 4);
    }
  }
  if (l.bits <= 8) {
    // Spreads the greys evenly over 0..255: the step is 255 for 1 bit, 17 for 4 bits and 1 for 8
    // bits.
    const uint32_t entries = 1u << l.bits, step = 255 / (entries - 1);
    for (uint32_t i = 0; i < entries; ++i) {
      info.insert(info.end(), 3, static_cast<uint8_t>(i * step));
      // Palette entries have a fourth, unused byte except with the 12-byte header, where they are
      // three bytes long.
      if (l.header != 12) info.push_back(0);
    }
  }
  Bytes pixels;
  if (l.compression == 1 || l.compression == 2) {
    RleRows(g, l, &pixels);
  } else {
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32
    // = 4 words, so 16 bytes.
    const size_t stride = (static_cast<size_t>(g.width) * l.bits + 31) / 32 * 4;
    for (int r = 0; r < g.height; ++r) {
      const int y = l.topDown ? r : g.height - 1 - r;
      Bytes row;
      uint32_t acc = 0, filled = 0;
      for (int x = 0; x < g.width; ++x) {
        const uint32_t p = PixelOf(l, g.pixels[y * g.width + x]);
        if (l.bits < 8) {
          // The first pixel ends up in the highest bits of the byte.
          acc = acc << l.bits | p, filled += l.bits;
          if (filled == 8) row.push_back(static_cast<uint8_t>(acc)), acc = filled = 0;
        } else {
          Le(&row, p, static_cast<int>(l.bits / 8));
        }
      }
      // Moves a part-filled last byte up to the high end: three 1-bit pixels are shifted left by
      // 5.
      if (filled > 0) row.push_back(static_cast<uint8_t>(acc << (8 - filled)));
      row.resize(stride, 0);
      pixels.insert(pixels.end(), row.begin(), row.end());
    }
  }
  Bytes bmp = {'B', 'M'};
  // For an 8-bit palette behind a 40-byte header this is 14 + 40 + 1024 = 1078.
  const uint32_t offset = 14 + static_cast<uint32_t>(info.size());
  Le(&bmp, offset + static_cast<uint32_t>(pixels.size()), 4), Le(&bmp, 0, 4), Le(&bmp, offset, 4);
  bmp.insert(bmp.end(), info.begin(), info.end());
  bmp.insert(bmp.end(), pixels.begin(), pixels.end());
  return bmp;
}

// What each layout can hold of a grey value.
uint8_t Exact(uint8_t v) {
  return v;
}
uint8_t Sixteen(uint8_t v) {
  // Matches the 4-bit palette: 200 is held as 11 * 17 = 187.
  return static_cast<uint8_t>(v / 17 * 17);
}
uint8_t Binary(uint8_t v) {
  return v >= 128 ? 255 : 0;
}
uint8_t Five(uint8_t v) {
  // Goes to 5 bits and back, rounding both times: 200 becomes 24, and 24 becomes 197.
  return static_cast<uint8_t>(Round(Round(v, 255, 31), 31, 255));
}
uint8_t FiveSixFive(uint8_t v) {
  // Green has one bit more, so a grey comes back slightly coloured: 200 gives 197 for red and blue
  // but 198 for green. LumaOf from the tool then makes the one expected grey of it.
  const unsigned rb = Five(v), g = Round(Round(v, 255, 63), 63, 255);
  return vamor_tool::LumaOf(rb, g, rb);
}

const uint32_t kRgbMasks[4] = {0xff0000, 0xff00, 0xff, 0};
// Pairs each layout with the function that gives the grey left after storing it, so the expected
// pixels are computed apart from the BMP bytes.
const struct {
  BmpLayout layout;
  uint8_t (*holds)(uint8_t);
} kBmpCases[] = {
    {{"8-bit palette", 40, 8, 0, {}, false}, Exact},
    {{"8-bit palette top-down", 40, 8, 0, {}, true}, Exact},
    {{"4-bit palette", 40, 4, 0, {}, false}, Sixteen},
    {{"1-bit palette", 40, 1, 0, {}, false}, Binary},
    {{"RLE8", 40, 8, 1, {}, false}, Exact},
    {{"RLE4", 40, 4, 2, {}, false}, Sixteen},
    {{"24-bit", 40, 24, 0, {}, false}, Exact},
    {{"24-bit top-down", 40, 24, 0, {}, true}, Exact},
    {{"32-bit", 40, 32, 0, {}, false}, Exact},
    {{"16-bit 555", 40, 16, 0, {0x7c00, 0x3e0, 0x1f, 0}, false}, Five},
    {{"16-bit 565 bit fields", 40, 16, 3, {0xf800, 0x7e0, 0x1f, 0}, false}, FiveSixFive},
    {{"32-bit bit fields", 40, 32, 3, {0xff0000, 0xff00, 0xff, 0}, false}, Exact},
    {{"32-bit bit fields, no alpha, V3", 56, 32, 3, {0xff, 0xff00, 0xff0000, 0}, false}, Exact},
    {{"32-bit bit fields with alpha, V5", 124, 32, 3, {0xff0000, 0xff00, 0xff, 0xff000000}, false},
     Exact},
    {{"OS/2 1.x 8-bit", 12, 8, 0, {}, false}, Exact},
    {{"OS/2 1.x 24-bit", 12, 24, 0, {kRgbMasks[0], kRgbMasks[1], kRgbMasks[2], 0}, false}, Exact},
    {{"OS/2 2.x 8-bit", 64, 8, 0, {}, false}, Exact},
};

// Reads the plain output of quality, a path, a tab and a score on each line, into a map by path.
// Lines without a tab are skipped, and std::stoi ignores what follows the number.
std::map<std::string, int> PlainScores(const std::string& out) {
  std::map<std::string, int> scores;
  for (const std::string& line : tool_test::Lines(out)) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) scores[line.substr(0, tab)] = std::stoi(line.substr(tab + 1));
  }
  return scores;
}

// Checks each layout twice: decoded in process against the expected pixels, then scored by the
// tool next to a PGM of those pixels. The files of both kinds are collected in args so that one
// run scores them together.
TEST(ToolFormats, EveryBmpLayoutScoresAsThePgmOfItsPixels) {
  tool_test::ScratchDir dir;
  const Grey source = tool_test::LoadPgm(tool_test::SampleImages().at(0));
  std::vector<std::string> args = {"quality", "-j", "4"};
  int n = 0;
  for (const auto& c : kBmpCases) {
    SCOPED_TRACE(c.layout.name);
    // Plain 24- and 32-bit pixels are stored as blue, green, red (and a byte unused).
    BmpLayout layout = c.layout;
    if (layout.bits >= 24 && layout.compression == 0)
      std::copy(kRgbMasks, kRgbMasks + 4, layout.masks);
    const Grey expected = Map(source, c.holds);
    // 19685 * 0.0254 is 499.999, so the reader has to round to reach 500 dpi.
    const Bytes bmp = MakeBmp(source, layout, 19685);  // stored as closely as the layout can
    vamor_tool::GreyImage image;
    std::string error;
    ASSERT_TRUE(vamor_tool::DecodeImage(bmp.data(), bmp.size(), &image, &error)) << error;
    EXPECT_EQ(image.pixels, expected.pixels);
    EXPECT_EQ(image.dpi, layout.header == 12 ? 0 : 500);  // OS/2 1.x states no density
    // The number is also the index into kBmpCases, which the last loop uses to find the files of a
    // case again.
    const std::string name = dir / std::to_string(n++);
    tool_test::WriteBytes(name + ".bmp", bmp);
    std::string pgmError;
    ASSERT_TRUE(vamor_tool::WritePgmFile(name + ".pgm", expected.width, expected.height,
                                         expected.pixels.data(), &pgmError));
    args.push_back(name + ".bmp");
    args.push_back(name + ".pgm");
  }
  const tool_test::ToolRun run = tool_test::RunTool(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, int> scores = PlainScores(run.out);
  // The first three arguments are the command and its -j option; each of the others must have a
  // score.
  ASSERT_EQ(scores.size(), args.size() - 3);
  for (int i = 0; i < n; ++i) {
    const std::string name = dir / std::to_string(i);
    EXPECT_EQ(scores.at(name + ".bmp"), scores.at(name + ".pgm")) << kBmpCases[i].layout.name;
  }
}

// The variants are refused by what their headers say, so it does not matter that MakeBmp writes
// ordinary pixels behind a header that claims JPEG. A null error marks a case that must decode.
TEST(ToolFormats, UnsupportedBmpVariantsSaySo) {
  const Grey g = tool_test::Gradient(16, 16);
  const struct {
    BmpLayout layout;
    const char* error;
  } cases[] = {
      {{"JPEG inside", 40, 24, 4, {}, false},
       "unsupported BMP variant (JPEG with 24 bits per pixel)"},
      {{"2 bits", 40, 2, 0, {}, false}, "unsupported BMP variant (2 bits per pixel)"},
      {{"RLE8 top-down", 40, 8, 1, {}, true}, "unsupported BMP variant (top-down RLE)"},
      {{"scattered mask", 40, 16, 3, {0x5555, 0x2aa, 0, 0}, false},
       "unsupported BMP variant (bit masks that are not contiguous)"},
      {{"header of 20", 20, 8, 0, {}, false}, nullptr},  // OS/2 2.x of any length decodes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout.name);
    Bytes bmp = MakeBmp(g, c.layout, 0);
    vamor_tool::GreyImage image;
    std::string error;
    const bool ok = vamor_tool::DecodeImage(bmp.data(), bmp.size(), &image, &error);
    if (c.error == nullptr) {
      EXPECT_TRUE(ok) << error;
    } else {
      EXPECT_FALSE(ok);
      EXPECT_EQ(error, c.error);
    }
  }
}

// A netpbm file of `g` in the given variant; samples scaled to maxval.
Bytes MakePnm(const Grey& g, char kind, uint32_t maxval) {
  std::ostringstream text;
  // The comment line makes the reader skip comments inside the header.
  text << 'P' << kind << "\n# made by the test\n" << g.width << ' ' << g.height << '\n';
  // The bitmap kinds have no maxval line, since their samples are single bits.
  if (kind != '1' && kind != '4') text << maxval << '\n';
  const int channels = kind == '3' || kind == '6' ? 3 : 1;
  std::string raster;
  for (int y = 0; y < g.height; ++y) {
    uint32_t bits = 0, filled = 0;
    for (int x = 0; x < g.width; ++x) {
      const uint8_t v = g.pixels[y * g.width + x];
      // With maxval 1000, 200 becomes 784, and 784 * 255 / 1000 rounds back to 200. A maxval of
      // 255 or more keeps each grey exact in this way.
      const uint32_t s = Round(v, 255, maxval);
      for (int c = 0; c < channels; ++c) {
        switch (kind) {
          case '1':
            // In PBM a 1 is black, the reverse of the grey scale, hence the test for dark pixels.
            raster += v < 128 ? "1" : "0";
            raster += x % 35 == 34 ? "\n" : "";  // plain PBM needs no separators
            break;
          case '4':
            bits = bits << 1 | (v < 128), ++filled;
            if (filled == 8) raster += static_cast<char>(bits), bits = filled = 0;
            break;
          case '2':
          case '3':
            raster += std::to_string(s) + (x % 12 == 11 ? "\n" : " ");
            break;
          default:
            // Above 255 a binary sample takes two bytes, the high one first.
            if (maxval > 255) raster += static_cast<char>(s >> 8);
            raster += static_cast<char>(s & 255);
            break;
        }
      }
    }
    // Each P4 row starts on a new byte, so the last one is filled up with zero bits on the right.
    // The accumulator is declared per row for the same reason.
    if (filled > 0) raster += static_cast<char>(bits << (8 - filled));
    if (kind <= '3') raster += '\n';
  }
  const std::string header = text.str();
  Bytes out(header.begin(), header.end());
  out.insert(out.end(), raster.begin(), raster.end());
  return out;
}

TEST(ToolFormats, EveryNetpbmVariantScoresAsThe8BitPgm) {
  tool_test::ScratchDir dir;
  const Grey source = tool_test::LoadPgm(tool_test::SampleImages().at(0));
  const Grey binary = Map(source, Binary);
  const struct {
    const char* name;
    char kind;
    uint32_t maxval;
    // The image the file is made from; it also selects the PGM whose score is the reference.
    const Grey* holds;
    const char* format;
  } cases[] = {
      {"P5 16-bit", '5', 65535, &source, "pgm"},
      {"P5 maxval 1000", '5', 1000, &source, "pgm"},
      {"P2 plain", '2', 255, &source, "pgm"},
      {"P2 plain 16-bit", '2', 65535, &source, "pgm"},
      {"P6 colour", '6', 255, &source, "ppm"},
      {"P6 colour 16-bit", '6', 65535, &source, "ppm"},
      {"P3 plain colour", '3', 255, &source, "ppm"},
      {"P4 bitmap", '4', 1, &binary, "pbm"},
      {"P1 plain bitmap", '1', 1, &binary, "pbm"},
  };
  std::vector<std::string> args = {"quality"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes pnm = MakePnm(*c.holds, c.kind, c.maxval);
    vamor_tool::GreyImage image;
    std::string error;
    ASSERT_TRUE(vamor_tool::DecodeImage(pnm.data(), pnm.size(), &image, &error)) << error;
    EXPECT_EQ(image.pixels, c.holds->pixels);
    EXPECT_STREQ(image.format, c.format);
    tool_test::WriteBytes(dir / c.name, pnm);
    args.push_back(dir / c.name);
  }
  std::string error;
  ASSERT_TRUE(vamor_tool::WritePgmFile(dir / "binary.pgm", binary.width, binary.height,
                                       binary.pixels.data(), &error));
  args.push_back(dir / "binary.pgm");
  // The sample has to be the last argument, as args.back() serves as its path in the comparison
  // below.
  args.push_back(tool_test::SampleImages().at(0));
  const tool_test::ToolRun run = tool_test::RunTool(args);
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, int> scores = PlainScores(run.out);
  for (const auto& c : cases) {
    const std::string reference = c.holds == &binary ? dir / "binary.pgm" : args.back();
    EXPECT_EQ(scores.at(dir / c.name), scores.at(reference)) << c.name;
  }
}

// The files are cut or spoiled at one point each. The P6 case, for example, needs 2 * 2 * 3 = 12
// bytes and has 3.
TEST(ToolFormats, MalformedNetpbmFilesNameTheCause) {
  const struct {
    std::string bytes;
    const char* error;
  } cases[] = {
      {"P5\n2 2\n70000\n", "PGM maxval 70000 outside 1..65535"},
      {"P2\n2 2\n255\n1 2 3\n", "truncated PGM file"},
      {"P2\n2 2\n100\n1 2 3 400\n", "PGM sample 400 above maxval 100"},
      {"P3\n1 1\n255\n1 x 3\n", "malformed PPM raster"},
      {"P1\n2 1\n0 2\n", "malformed PBM raster"},
      {"P6\n2 2\n255\n123", "truncated PPM file (3 of 12 pixel bytes)"},
      {"P7\nWIDTH 2\n", "unsupported netpbm variant (P7, PAM)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    vamor_tool::GreyImage image;
    std::string error;
    const Bytes bytes(c.bytes.begin(), c.bytes.end());
    EXPECT_FALSE(vamor_tool::DecodeImage(bytes.data(), bytes.size(), &image, &error));
    // rfind from position 0 matches a prefix only, so a message may go on after the expected
    // words.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

TEST(ToolFormats, MultipageTiffReadsTheFirstPageAndSaysHowManyThereAre) {
  tool_test::ScratchDir dir;
  const Grey first = tool_test::LoadPgm(tool_test::SampleImages().at(0));
  const std::string path = dir / "pages.tif";
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (int page = 0; page < 3; ++page) {
    // TIFFWriteDirectory closes a page and starts the next one with fresh tags, so the tags are
    // set again for each page.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, first.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, first.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16);
    for (int y = 0; y < first.height; ++y) {
      std::vector<uint8_t> row(first.pixels.begin() + y * first.width,
                               first.pixels.begin() + (y + 1) * first.width);
      // A different content makes reading the wrong page visible in the score.
      if (page > 0) row.assign(row.size(), 255);  // later pages blank
      ASSERT_EQ(TIFFWriteScanline(tif, row.data(), y, 0), 1);
    }
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
  const tool_test::ToolRun pages = tool_test::RunTool({"quality", path});
  const tool_test::ToolRun pgm = tool_test::RunTool({"quality", tool_test::SampleImages().at(0)});
  EXPECT_EQ(pages.status, 0);
  // Compares the whole error stream, so the warning must appear once and with nothing beside it.
  EXPECT_EQ(pages.err, "vamor: " + path + ": warning: multipage TIFF: first of 3 pages read\n");
  EXPECT_EQ(PlainScores(pages.out).at(path),
            PlainScores(pgm.out).at(tool_test::SampleImages().at(0)));
}

// A lossless (reversible 5/3) JPEG 2000 of `g`, through OpenJPEG's encoder,
// with code-blocks of codeBlock x codeBlock samples.
Bytes WriteJpeg2000(const std::string& path, const Grey& g, bool jp2, int codeBlock = 64) {
  opj_image_cmptparm_t component{};
  component.dx = component.dy = 1;
  component.w = static_cast<OPJ_UINT32>(g.width);
  component.h = static_cast<OPJ_UINT32>(g.height);
  component.prec = 8;
  opj_image_t* image = opj_image_create(1, &component, OPJ_CLRSPC_GRAY);
  // opj_image_create fills in the components but not the extent of the image, which the encoder
  // needs.
  image->x1 = component.w, image->y1 = component.h;
  for (size_t i = 0; i < g.pixels.size(); ++i) image->comps[0].data[i] = g.pixels[i];
  opj_cparameters_t parameters;
  opj_set_default_encoder_parameters(&parameters);
  parameters.tcp_numlayers = 1;
  // A rate of 0 sets no size limit on the single layer, so no data is dropped.
  parameters.tcp_rates[0] = 0;  // lossless
  parameters.cp_disto_alloc = 1;
  parameters.cblockw_init = parameters.cblockh_init = codeBlock;
  opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  opj_setup_encoder(codec, &parameters, image);
  opj_stream_t* out = opj_stream_create_default_file_stream(path.c_str(), OPJ_FALSE);
  // The three calls must run in this order; && stops at the first that fails.
  const bool ok = opj_start_compress(codec, image, out) && opj_encode(codec, out) &&
                  opj_end_compress(codec, out);
  // Destroying the stream closes the file, which must happen before the bytes are read back below.
  opj_stream_destroy(out);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  return tool_test::ReadBytes(path);
}

// `jp2` with a capture resolution box of `perMetre` in its header box.
Bytes WithCaptureResolution(Bytes jp2, uint16_t perMetre) {
  // A resolution box of 26 bytes that holds a capture box of 18. Its body is the vertical and the
  // horizontal density, each as a 16-bit numerator over 1, then two exponents of 0. 19685 is
  // stored as 0x4c, 0xe5.
  const uint8_t res[] = {0,
                         0,
                         0,
                         26,
                         'r',
                         'e',
                         's',
                         ' ',
                         0,
                         0,
                         0,
                         18,
                         'r',
                         'e',
                         's',
                         'c',
                         uint8_t(perMetre >> 8),
                         uint8_t(perMetre),
                         0,
                         1,
                         uint8_t(perMetre >> 8),
                         uint8_t(perMetre),
                         0,
                         1,
                         0,
                         0};
  // Steps from box to box. Each starts with a 4-byte length, high byte first, which counts its own
  // 8 header bytes, followed by a 4-letter type.
  for (size_t pos = 0; pos + 8 <= jp2.size();) {
    const uint32_t length = jp2[pos] << 24 | jp2[pos + 1] << 16 | jp2[pos + 2] << 8 | jp2[pos + 3];
    if (std::memcmp(&jp2[pos + 4], "jp2h", 4) == 0) {
      // The new box goes at the end of jp2h, so the length of jp2h has to grow with it; otherwise
      // the reader would see the box as standing outside the header.
      jp2.insert(jp2.begin() + static_cast<std::ptrdiff_t>(pos + length), res, res + sizeof res);
      const uint32_t grown = length + sizeof res;
      for (int i = 0; i < 4; ++i) jp2[pos + i] = static_cast<uint8_t>(grown >> (24 - 8 * i));
      return jp2;
    }
    pos += length;
  }
  ADD_FAILURE() << "no jp2h box";
  return jp2;
}

TEST(ToolFormats, LosslessJpeg2000ScoresAsThePgm) {
  tool_test::ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(0);
  const Grey source = tool_test::LoadPgm(sample);
  // 19685 per metre is 500 dpi; 3780 is the 96 dpi placeholder.
  tool_test::WriteBytes(dir / "a.jp2",
                        WithCaptureResolution(WriteJpeg2000(dir / "a.jp2", source, true), 19685));
  tool_test::WriteBytes(dir / "b.jp2",
                        WithCaptureResolution(WriteJpeg2000(dir / "b.jp2", source, true), 39370));
  // A bare codestream has no boxes and so no place for the resolution, hence the 0 dpi expected
  // below.
  WriteJpeg2000(dir / "c.j2k", source, false);
  const struct {
    const char* name;
    int dpi;
  } cases[] = {{"a.jp2", 500}, {"b.jp2", 1000}, {"c.j2k", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    vamor_tool::GreyImage image;
    std::string error;
    ASSERT_TRUE(vamor_tool::ReadImageFile(dir / c.name, &image, &error)) << error;
    EXPECT_EQ(image.pixels, source.pixels);
    EXPECT_EQ(image.dpi, c.dpi);
    EXPECT_STREQ(image.format, "jpeg2000");
  }
  // b.jp2 is left out: it holds the same pixels but declares twice the resolution.
  const tool_test::ToolRun run =
      tool_test::RunTool({"quality", dir / "a.jp2", dir / "c.j2k", "--", sample});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::map<std::string, int> scores = PlainScores(run.out);
  EXPECT_EQ(scores.at(dir / "a.jp2"), scores.at(sample));
  EXPECT_EQ(scores.at(dir / "c.j2k"), scores.at(sample));
}

TEST(ToolFormats, Jpeg2000HeadersAreCheckedBeforeOpenJpegSeesThem) {
  tool_test::ScratchDir dir;
  const Bytes j2k = WriteJpeg2000(dir / "c.j2k", tool_test::Gradient(300, 300), false);
  // SIZ: Xsiz at byte 8, Ysiz at 12, XTsiz at 24, YTsiz at 28.
  auto patched = [&](std::initializer_list<std::pair<size_t, uint32_t>> fields) {
    // Works on a copy, so each case starts from the intact file and differs in the named fields
    // alone.
    Bytes b = j2k;
    for (auto [at, value] : fields) {
      for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
    }
    return b;
  };
  // In order: a width of 2^30; tiles of 1 x 1, which over 300 x 300 make 90000; a cut at 40 bytes,
  // inside the SIZ segment; and a cut at 200 bytes, where SIZ is whole but the image data is not.
  const struct {
    Bytes bytes;
    const char* error;
  } cases[] = {
      {patched({{8, 1u << 30}}), "JPEG 2000 image size out of range"},
      {patched({{24, 1}, {28, 1}}), "unsupported JPEG 2000 image (1 components, 90000 tiles)"},
      {Bytes(j2k.begin(), j2k.begin() + 40), "corrupt JPEG 2000 file: no valid SIZ segment"},
      {Bytes(j2k.begin(), j2k.begin() + 200), "corrupt JPEG 2000 file"},
  };
  for (const auto& c : cases) {
    vamor_tool::GreyImage image;
    std::string error;
    EXPECT_FALSE(vamor_tool::DecodeImage(c.bytes.data(), c.bytes.size(), &image, &error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

// `jp2` with `box` (type and body) appended to its header box.
Bytes WithHeaderBox(Bytes jp2, const char* type, const Bytes& body) {
  Bytes box;
  // The length of a box includes the 8 bytes of its own length and type.
  const uint32_t length = static_cast<uint32_t>(8 + body.size());
  for (int i = 0; i < 4; ++i) box.push_back(static_cast<uint8_t>(length >> (24 - 8 * i)));
  box.insert(box.end(), type, type + 4);
  box.insert(box.end(), body.begin(), body.end());
  // The - 1 leaves out the terminating zero of the literal, which is not part of the box type.
  const auto at = std::search(jp2.begin(), jp2.end(), std::begin("jp2h"), std::end("jp2h") - 1);
  EXPECT_NE(at, jp2.end());
  // The search finds the type; the box begins 4 bytes earlier, with its length.
  const size_t pos = static_cast<size_t>(at - jp2.begin()) - 4;
  const uint32_t header = jp2[pos] << 24 | jp2[pos + 1] << 16 | jp2[pos + 2] << 8 | jp2[pos + 3];
  jp2.insert(jp2.begin() + static_cast<std::ptrdiff_t>(pos + header), box.begin(), box.end());
  // The length of jp2h must cover the appended box, or the reader would not look for it there.
  for (int i = 0; i < 4; ++i) {
    jp2[pos + i] = static_cast<uint8_t>((header + box.size()) >> (24 - 8 * i));
  }
  return jp2;
}

// What OpenJPEG would allocate beyond the budget, or read as the wrong
// colours, is refused from the header: code-blocks of 4 x 4 over 10000^2
// (some 6 million records of hundreds of bytes), a palette of 255 columns
// (255 components of 32-bit samples), a CMYK colour space. The same small
// code-blocks over a small image decode.
TEST(ToolFormats, Jpeg2000ThatOpenJpegCannotDecodeWithinTheBudgetIsRefused) {
  tool_test::ScratchDir dir;
  const Grey g = tool_test::Gradient(300, 300);
  const Bytes tiny = WriteJpeg2000(dir / "t.j2k", g, false, 4);
  vamor_tool::GreyImage image;
  std::string error;
  ASSERT_TRUE(vamor_tool::DecodeImage(tiny.data(), tiny.size(), &image, &error)) << error;
  EXPECT_EQ(image.pixels, g.pixels);

  Bytes huge = tiny;  // Xsiz, Ysiz, XTsiz, YTsiz
  // Image and tile grow together, so the file still claims a single tile. The data remains that of
  // the small image, so the refusal has to come from the header.
  for (size_t at : {8, 12, 24, 28}) {
    for (int i = 0; i < 4; ++i) huge[at + i] = static_cast<uint8_t>(10000 >> (24 - 8 * i));
  }
  const Bytes jp2 = WriteJpeg2000(dir / "a.jp2", g, true);
  // Palette body: a 16-bit count of entries, the number of columns, a depth byte per column that
  // holds the depth less one, then 2 * 255 one-byte values.
  Bytes palette = {0, 2, 255};                // two entries of 255 columns
  palette.insert(palette.end(), 255, 7);      // 8 bits each
  palette.insert(palette.end(), 2 * 255, 0);  // the entries
  Bytes cmyk = jp2;
  const auto colr = std::search(cmyk.begin(), cmyk.end(), std::begin("colr"), std::end("colr") - 1);
  ASSERT_NE(colr, cmyk.end());
  // Counted from the type letters, byte 4 is the method. With method 1 the colour space follows as
  // a 32-bit number in bytes 7 to 10, so byte 10 is its lowest.
  ASSERT_EQ(colr[4], 1);  // an enumerated colour space
  colr[10] = 12;          // CMYK

  vamor_tool::ResolutionRule rule;
  // This override applies to each case, and the palette and CMYK files must still be refused for
  // their own reason.
  rule.overrideDpi = 5000;
  const struct {
    const char* name;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"4x4 code-blocks over 10000^2", huge, "decoding this 10000x10000 JPEG 2000 image needs "},
      {"palette", WithHeaderBox(jp2, "pclr", palette),
       "unsupported JPEG 2000 image (palette of 255 columns)"},
      {"CMYK", cmyk, "CMYK JPEG 2000 images are not supported"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(vamor_tool::DecodeImage(c.bytes.data(), c.bytes.size(), &image, &error,
                                         vamor_tool::DecodeLimits{&rule}));
    // The first message goes on with the amount needed, which is left open here.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
  }
}

}  // namespace
