// Compression of the direction grid into its code stream.
#include <gtest/gtest.h>

#include <vector>

#include "template/template_encoder.h"
#include "template_test_support.h"

namespace {

using namespace vamor;
using namespace vamor_test;

constexpr int B = 255;  // background cell

// Each row must be as long as the first, which sets the column count. Cells not given stay 0,
// which is an orientation and not background.
std::unique_ptr<FeatureSet> GridOf(const std::vector<std::vector<int>>& rows) {
  auto fs = EmptyFeatureSet();
  fs->grid.rows = static_cast<int>(rows.size());
  fs->grid.cols = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < rows[r].size(); ++c)
      fs->grid.cells[r][c] = static_cast<uint8_t>(rows[r][c]);
  }
  return fs;
}

// The encoder returns the position after its last byte, so the stream length is the distance from
// the start of the buffer.
std::string Stream(const DirectionGrid& grid) {
  std::vector<uint8_t> out(kMaxGridStreamBytes);
  uint8_t* end = EncodeDirectionGrid(grid, out.data());
  return Hex(out.data(), static_cast<size_t>(end - out.data()));
}

std::vector<int> Repeated(int value, int n) {
  return std::vector<int>(static_cast<size_t>(n), value);
}

// The first vector is taken by value, so appending leaves the caller's copy unchanged.
std::vector<int> Concat(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// stream is the expected output in hex, starting with columns - 1 and rows - 1: "0a 00" is 11
// columns and 1 row.
struct GridCase {
  const char* why;
  std::vector<std::vector<int>> rows;
  const char* stream;
};

// How to read the expected codes, n being the low five bits: 00 to 7f is a literal cell; 80 + n
// repeats the reference n + 1 times; a0 + n is followed by n + 1 bytes of two differences each; c0
// + n is n + 1 background cells; e0 ends the grid, and e0 + n skips the rest of the row and n more
// rows. A difference is stored as a half byte plus 8, so 99 is +1, +1 and 44 is -4, -4. The
// reference is the last literal; differences do not move it.
TEST(DirectionGrid, Codes) {
  const std::vector<int> blank40 = Repeated(B, 40);
  // This makes 42 rows, hence 29 (41) as the second header byte.
  std::vector<std::vector<int>> tallGap = {{5, 6}};
  for (int i = 0; i < 40; ++i) tallGap.push_back({B, B});
  tallGap.push_back({7, 8});
  std::vector<int> ramp;  // 0, 1, ..., 66: 66 differences of +1
  for (int v = 0; v <= 66; ++v) ramp.push_back(v);
  const GridCase cases[] = {
      {"deltas then a repeat of the reference (not of the last delta cell)",
       {{10, 12, 14, 16, 18, 20, 22, 24, 26, 10, 10}},
       "0a 00 0a a3 aa aa aa aa 81"},
      {"all background ends the stream at once", {{B, B, B}, {B, B, B}}, "02 01 e0"},
      {"a trailing single background cell is a row end, not a literal",
       {{5, 6, B}, {7, 7, 7}},
       "02 01 05 06 c0 07 81"},
      {"a single background cell between orientations is the literal 126",
       {{5, B, 60}},
       "02 00 05 7e 3c"},
      {"blank rows at the bottom end the stream", {{5, 6}, {B, B}, {B, B}}, "01 02 05 06 e0"},
      {"one blank row between two rows", {{5, B}, {B, B}, {7, 8}}, "01 02 05 e1 07 08"},
      {"40 blank rows: 0xFF covers the first and 31 more, 0xE7 one and 7 more", tallGap,
       "01 29 05 06 ff e7 07 08"},
      {"a background run of 40 inside a row",
       {Concat(Concat({9}, blank40), {9})},
       "29 00 09 df c7 09"},
      {"70 equal orientations after a literal", {Repeated(33, 71)}, "46 00 21 9f 9f 85"},
      {"one difference pair is too few for a delta code", {{10, 11, 12, 13}}, "03 00 0a 0b 0c 0d"},
      {"two pairs, and an odd last difference left over",
       {{10, 11, 12, 13, 14, 15}},
       "05 00 0a a1 99 99 0f"},
      {"differences fold across the wrap: 2 -> 118 is -4",
       {{2, 118, 114, 110, 106}},
       "04 00 02 a1 44 44"},
      {"at most 32 pairs per delta code",
       {ramp},
       "42 00 00 bf 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 99 "
       "99 99 99 99 99 99 99 41 42"},
      {"cells without usable orientation: 120 stays, 121..254 become 127",
       {{120, 121, 200, 254, 7}},
       "04 00 78 7f 7f 7f 07"},
      {"background runs reset the reference to 126",
       {{4, 4, 4, B, B, 4, 4, 4}},
       "07 00 04 81 c1 04 81"},
      {"every row starts with the reference 126", {{9, 9, 9}, {9, 9, 9}}, "02 01 09 81 09 81"},
      {"a repeat covers two cells or more; one equal cell is a literal", {{4, 4}}, "01 00 04 04"},
      {"a last row ending on an orientation has no end code", {{B, 3}}, "01 00 7e 03"},
  };
  for (const GridCase& k : cases) {
    auto fs = GridOf(k.rows);
    EXPECT_EQ(Stream(fs->grid), Hex(Bytes(k.stream))) << k.why;
  }
}

TEST(DirectionGrid, SizesAreClampedToTheGrid) {
  auto fs = GridOf({{1, 2}});
  // With no rows the second header byte is 0 - 1, which wraps to ff, and no code follows.
  fs->grid.rows = 0;
  EXPECT_EQ(Stream(fs->grid), "01ff");  // header alone
  // Counts above 128 are taken as 128.
  for (int r = 0; r < kMaxGridSide; ++r) {
    for (int c = 0; c < kMaxGridSide; ++c) fs->grid.cells[r][c] = B;
  }
  // Both header bytes become 7f, that is 128 - 1. The cells were all set to background first, so a
  // single end code completes the stream.
  fs->grid.cols = 500;
  fs->grid.rows = 129;
  EXPECT_EQ(Stream(fs->grid), "7f7fe0");
}

TEST(DirectionGrid, WorstCaseFillsTheBoundExactly) {
  auto fs = EmptyFeatureSet();
  fs->grid.cols = kMaxGridSide;
  fs->grid.rows = kMaxGridSide;
  for (int r = 0; r < kMaxGridSide; ++r) {
    // Neighbours are 60 apart, half the circle of 120, so neither a repeat nor a small difference
    // fits. Each cell costs one literal: 128 * 128 + 2 header bytes = 16386.
    for (int c = 0; c < kMaxGridSide; ++c) fs->grid.cells[r][c] = ((r + c) & 1) ? 60 : 0;
  }
  std::vector<uint8_t> out(kMaxGridStreamBytes);
  EXPECT_EQ(EncodeDirectionGrid(fs->grid, out.data()) - out.data(), kMaxGridStreamBytes);
}

TEST(DirectionGrid, RunEncoderStartsFromTheGivenReference) {
  struct Case {
    const char* why;
    int reference;
    std::vector<uint8_t> values;
    const char* bytes;
  } cases[] = {
      {"a reference of 120 or more forces a literal", 126, {7, 7, 7}, "07 81"},
      {"an orientation reference can be repeated at once", 7, {7, 7, 7}, "82"},
      {"the first difference is taken against the reference", 7, {8, 9, 10, 11}, "a1 99 99"},
      {"a single equal value is no repeat", 7, {7, 30}, "07 1e"},
      {"repeats are capped at 32", 3, std::vector<uint8_t>(33, 3), "9f 03"},
  };
  for (const Case& k : cases) {
    // The extra byte is a marker that must survive. Output can't outgrow the input: a literal
    // takes one byte per cell, a repeat one byte for two or more, and the shortest difference code
    // three bytes for four cells.
    std::vector<uint8_t> out(k.values.size() + 1, 0xEE);
    const int n =
        EncodeGridRun(k.reference, static_cast<int>(k.values.size()), k.values.data(), out.data());
    EXPECT_EQ(Hex(out.data(), static_cast<size_t>(n)), Hex(Bytes(k.bytes))) << k.why;
    EXPECT_EQ(out[k.values.size()], 0xEE) << k.why;  // never more bytes than values
  }
}

}  // namespace
