// Byte layout of the template: header, origin, minutia and singular records,
// the optional sections and the size bound.
#include "template/template_encoder.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "api/extract_template.h"
#include "template_test_support.h"

namespace {

using namespace vamor;
using namespace vamor_test;

std::string Encode(const FeatureSet& fs, const ExtractContext& context) {
  std::vector<uint8_t> out(TemplateSizeBound(context));
  const int length = EncodeTemplate(fs, out.data(), context);
  EXPECT_LE(length, static_cast<int>(out.size()));
  return Hex(out.data(), static_cast<size_t>(length));
}

TEST(TemplateEncoder, WorkedExampleGivesThe22ByteTemplate) {
  auto fs = EmptyFeatureSet();
  fs->quality = 57;
  AddMinutia(fs.get(), 120, 200, 45, 0, 255);
  AddMinutia(fs.get(), 130, 180, 200, 1, 30);
  AddSingular(fs.get(), 150, 190, 10, 1);
  auto c = NewContext();
  ASSERT_EQ(SetExtractParam(kParamTemplateSections, 1, c.get()),
            0);  // spread byte and singular points, no grid
  EXPECT_EQ(Encode(*fs, *c), Hex(Bytes("03 39 B4 88 87 02 00 2D 50 00 00 FF C8 01 40 01 1E 01 "
                                       "0A 29 C0 03")));
}

TEST(TemplateEncoder, EmptyFeatureSetGivesTheSevenByteHeader) {
  auto fs = EmptyFeatureSet();
  fs->quality = 99;
  auto c = NewContext();
  c->templateGrid = 0;
  EXPECT_EQ(Encode(*fs, *c),
            "0063"
            "000880"
            "0000");

  // With the grid permitted and a non-empty grid, its stream follows.
  c->templateGrid = 1;
  fs->grid.cols = 2;
  fs->grid.rows = 1;
  fs->grid.cells[0][0] = 10;
  fs->grid.cells[0][1] = 10;
  EXPECT_EQ(Encode(*fs, *c),
            "0463"
            "000880"
            "0000"
            "0100"
            "0a"
            "0a");
  // An empty grid carries no stream even when the grid is permitted.
  fs->grid.rows = 0;
  EXPECT_EQ(Encode(*fs, *c),
            "0063"
            "000880"
            "0000");
}

TEST(TemplateEncoder, SingularPointsAloneSetTheOrigin) {
  auto fs = EmptyFeatureSet();
  AddSingular(fs.get(), 100, 100, 5, 1);
  AddSingular(fs.get(), 50, 60, 6, -1);
  AddSingular(fs.get(), 80, 90, 7, 2);
  auto c = NewContext();
  c->templateGrid = 0;
  // Origin (50, 60): 2098 << 12 | 2108 = 0x83283C. Records: (50, 40, core),
  // (0, 0, delta code 3), (30, 30, whorl code 2).
  EXPECT_EQ(Encode(*fs, *c),
            "0200"
            "3c2883"
            "0000"
            "03"
            "05a14006"
            "06030000"
            "077ac003");

  // Without the singular section the points leave the origin at (0, 0).
  c->templateSingular = 0;
  EXPECT_EQ(Encode(*fs, *c),
            "0000"
            "000880"
            "0000");
}

TEST(TemplateEncoder, OffsetsBeyond2047AreLeftOut) {
  auto c = NewContext();
  c->templateGrid = 0;
  struct Case {
    int x, y;
    int written;
  } cases[] = {
      {2047, 0, 1}, {0, 2047, 1}, {2048, 0, 0}, {0, 2048, 0}, {2048, 2048, 0},
  };
  for (const Case& k : cases) {
    auto fs = EmptyFeatureSet();
    AddMinutia(fs.get(), 10, 10, 0, 0, 255);
    AddMinutia(fs.get(), 10 + k.x, 10 + k.y, 1, 0, 255);
    std::vector<uint8_t> out(TemplateSizeBound(*c));
    const int length = EncodeTemplate(*fs, out.data(), *c);
    EXPECT_EQ(out[5], 1 + k.written) << k.x << "," << k.y;
    EXPECT_EQ(length, 7 + 4 * (1 + k.written)) << k.x << "," << k.y;
  }
}

TEST(TemplateEncoder, RecordCapsLeaveTheOriginCoveringEveryPoint) {
  auto fs = EmptyFeatureSet();
  AddMinutia(fs.get(), 300, 400, 1, 0, 255);
  AddMinutia(fs.get(), 200, 500, 2, 0, 255);
  auto c = NewContext();
  c->templateGrid = 0;
  c->templateMaxMinutiae = 0;
  // Origin (200, 400) = 2248 << 12 | 2448 = 0x8C8990: the count is 0, no records.
  EXPECT_EQ(Encode(*fs, *c),
            "0000"
            "90898c"
            "0000");
  c->templateMaxMinutiae = 1;
  // Only the first record, at offset (100, 0).
  EXPECT_EQ(Encode(*fs, *c),
            "0000"
            "90898c"
            "0100"
            "0100800c");
}

TEST(TemplateEncoder, SingularFilterAndCap) {
  auto c = NewContext();
  c->templateGrid = 0;
  {
    // Cores only with deltas alone: the section is there, with count 0, and
    // the deltas still set the origin.
    auto fs = EmptyFeatureSet();
    AddSingular(fs.get(), 20, 30, 0, -1);
    AddSingular(fs.get(), 40, 50, 0, -1);
    c->templateCoresOnly = 1;
    EXPECT_EQ(Encode(*fs, *c),
              "0200"
              "1e4881"
              "0000"
              "00");
    c->templateCoresOnly = 0;
  }
  {
    // Type codes: 1 -> 1, 2 -> 2, -1 -> 3, anything else (-2, 3) -> 0; the cap
    // stops after two records.
    auto fs = EmptyFeatureSet();
    AddSingular(fs.get(), 0, 0, 9, -2);
    AddSingular(fs.get(), 0, 0, 9, 3);
    AddSingular(fs.get(), 0, 0, 9, 1);
    auto out = Encode(*fs, *c);
    EXPECT_EQ(out.substr(14),
              "03"
              "09000000"
              "09000000"
              "09010000");
    c->templateMaxSingular = 2;
    EXPECT_EQ(Encode(*fs, *c).substr(14),
              "02"
              "09000000"
              "09000000");
  }
}

TEST(TemplateEncoder, SpreadByteOnlyWhenSomeSpreadIsNot255) {
  auto fs = EmptyFeatureSet();
  AddMinutia(fs.get(), 5, 5, 7, 1, 255);
  AddMinutia(fs.get(), 6, 5, 8, 0, 255);
  auto c = NewContext();
  c->templateGrid = 0;
  EXPECT_EQ(Encode(*fs, *c),
            "0000"
            "055880"
            "0200"
            "07010000"
            "08002000");
  fs->minutiaSpread[1] = 254;
  EXPECT_EQ(Encode(*fs, *c),
            "0100"
            "055880"
            "0200"
            "07010000ff"
            "08002000fe");
  // Not permitted: 4-byte records whatever the spreads.
  ASSERT_EQ(SetExtractParam(kParamTemplateSections, 2, c.get()), 0);
  EXPECT_EQ(Encode(*fs, *c),
            "0000"
            "055880"
            "0200"
            "07010000"
            "08002000");
}

TEST(TemplateEncoder, OriginIsClampedTo12Bits) {
  auto c = NewContext();
  c->templateGrid = 0;
  {
    // Far to the left: the origin stops at -2048 and the point does not fit.
    auto fs = EmptyFeatureSet();
    AddMinutia(fs.get(), -5000, 10, 0, 0, 255);
    EXPECT_EQ(Encode(*fs, *c),
              "0000"
              "0a0800"
              "0000");
  }
  {
    // Far to the right: origin x 2047, so x 5000 does not fit while x 4094
    // does, at offset 2047.
    auto fs = EmptyFeatureSet();
    AddMinutia(fs.get(), 5000, 0, 0, 0, 255);
    AddMinutia(fs.get(), 4094, 3000, 0, 0, 255);
    EXPECT_EQ(Encode(*fs, *c),
              "0000"
              "00f8ff"
              "0000");
    AddMinutia(fs.get(), 4094, 2047, 3, 0, 255);
    EXPECT_EQ(Encode(*fs, *c),
              "0000"
              "00f8ff"
              "0100"
              "03fcffff");
  }
}

TEST(TemplateEncoder, CoordinatesFarApartDoNotOverflow) {
  auto fs = EmptyFeatureSet();
  AddMinutia(fs.get(), INT_MIN, INT_MIN, 0, 0, 255);
  AddMinutia(fs.get(), INT_MAX, INT_MAX, 0, 0, 255);
  auto c = NewContext();
  c->templateGrid = 0;
  EXPECT_EQ(Encode(*fs, *c),
            "0000"
            "000000"
            "0000");
}

TEST(TemplateEncoder, SizeBound) {
  auto c = NewContext();
  ASSERT_EQ(SetExtractParam(kParamTemplateSections, 1, c.get()),
            0);  // the settings of GetImgQuality
  EXPECT_EQ(TemplateSizeBound(*c), 5384);
  c->templateGrid = 1;
  EXPECT_EQ(TemplateSizeBound(*c), 5384 + 16386);
  c->templateMaxMinutiae = 5000;  // caps above the capacity count as the capacity
  c->templateMaxSingular = 100;
  EXPECT_EQ(TemplateSizeBound(*c), 5384 + 16386);
  c->templateMaxMinutiae = 10;
  c->templateMaxSingular = 0;
  c->templateGrid = 0;
  EXPECT_EQ(TemplateSizeBound(*c), 7 + 50 + 1);
}

// The largest template reaches its bound exactly and writes nothing past it.
TEST(TemplateEncoder, FullFeatureSetFillsTheBoundExactly) {
  auto fs = EmptyFeatureSet();
  for (int i = 0; i < kMaxMinutiae; ++i) AddMinutia(fs.get(), i % 2000, i, i % 240, i & 1, i & 255);
  for (int i = 0; i < kMaxSingular; ++i) AddSingular(fs.get(), i, 2 * i, i, 1);
  fs->grid.cols = kMaxGridSide;
  fs->grid.rows = kMaxGridSide;
  // Neighbours 60 apart: no repeat and no difference code applies, one
  // literal per cell.
  for (int r = 0; r < kMaxGridSide; ++r) {
    for (int col = 0; col < kMaxGridSide; ++col) fs->grid.cells[r][col] = ((r + col) & 1) ? 60 : 0;
  }
  auto c = NewContext();
  const int bound = TemplateSizeBound(*c);
  std::vector<uint8_t> out(bound + 64, 0xEE);
  EXPECT_EQ(EncodeTemplate(*fs, out.data(), *c), bound);
  for (int i = bound; i < bound + 64; ++i) ASSERT_EQ(out[i], 0xEE) << i;
}

}  // namespace
