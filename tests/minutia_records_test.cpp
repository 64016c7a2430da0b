#include "template/minutia_records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using vamor::DecodeMinutiaRecord;
using vamor::EncodeMinutiaRecord;
using vamor::FeatureSet;
using vamor::MinutiaRecord;
using vamor::RecordFrame;

std::unique_ptr<FeatureSet> Features(std::initializer_list<std::vector<int>> minutiae,
                                     int quality = 60) {
  std::unique_ptr<FeatureSet> fs(new FeatureSet);
  std::memset(fs.get(), 0, sizeof(FeatureSet));
  fs->quality = static_cast<uint8_t>(quality);
  for (const auto& m : minutiae) {
    const int i = fs->minutiaCount++;
    fs->minutiaX[i] = m[0];
    fs->minutiaY[i] = m[1];
    fs->minutiaDir[i] = m[2];
    fs->minutiaType[i] = m[3];
    fs->minutiaSpread[i] = m[4];
  }
  return fs;
}

const RecordFrame k500{300, 400, 500, 300, 400};

TEST(MinutiaRecordAngles, DirectionsBecomeCounterClockwiseInEachUnit) {
  struct Case {
    int direction, iso, ansi, degrees;
  } cases[] = {
      {0, 0, 0, 0},                            // along +x in both systems
      {60, 192, 135, 270},                     // down the image is 270 degrees counter-clockwise
      {120, 128, 90, 180}, {180, 64, 45, 90},  // up the image
      {1, 255, 179, 359},                      // just clockwise of +x
      {239, 1, 1, 2},  // just counter-clockwise of +x (1.5 degrees, rounded)
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vamor::CounterClockwiseAngle(c.direction, 256), c.iso) << c.direction;
    EXPECT_EQ(vamor::CounterClockwiseAngle(c.direction, 180), c.ansi) << c.direction;
    EXPECT_EQ(vamor::CounterClockwiseAngle(c.direction, 360), c.degrees) << c.direction;
  }
  EXPECT_EQ(vamor::PixelsPerCentimetre(500), 197);
  EXPECT_EQ(vamor::PixelsPerCentimetre(1000), 394);
  EXPECT_EQ(vamor::MinutiaQualityFromSpread(0), 100);
  EXPECT_EQ(vamor::MinutiaQualityFromSpread(255), 1);
}

// The whole ISO layout of a one-minutia record, byte by byte.
TEST(MinutiaRecordWriter, IsoBytesOfOneBifurcation) {
  auto fs = Features({{100, 200, 60, 1, 0}}, 120);
  const auto bytes = EncodeMinutiaRecord(RecordFromFeatures(*fs, k500, vamor::kRecordIso));
  const std::vector<uint8_t> expected = {
      'F',  'M',  'R',  0,    ' ', '2', '0', 0,  // identifier and version
      0,    0,    0,    36,                      // record length
      0,    0,                                   // capture equipment
      0x01, 0x2C, 0x01, 0x90,                    // 300 x 400 pixels
      0,    197,  0,    197,                     // pixels per centimetre
      1,    0,                                   // one view, reserved
      0,    0,    100,  1,                       // position, view/impression, quality, count
      0x80, 100,  0x00, 200,  192, 100,          // bifurcation at (100, 200), 270 degrees
      0,    0};                                  // no extended data
  EXPECT_EQ(bytes, expected);
}

TEST(MinutiaRecordWriter, AnsiHeaderCarriesProductAndShortLength) {
  auto fs = Features({{10, 20, 0, 0, 255}});
  const auto bytes = EncodeMinutiaRecord(RecordFromFeatures(*fs, k500, vamor::kRecordAnsi));
  ASSERT_EQ(bytes.size(), 26u + 4 + 6 + 2);
  EXPECT_EQ(bytes[8], 0);
  EXPECT_EQ(bytes[9], 38);     // two-byte length
  EXPECT_EQ(bytes[30], 0x40);  // ridge ending, x high bits
  EXPECT_EQ(bytes[31], 10);
  EXPECT_EQ(bytes[35], 1);  // spread 255: quality 1
}

TEST(MinutiaRecordWriter, CoordinatesGoBackToTheCallersPixels) {
  // An 800 x 600 image at 1000 dpi was processed at 400 x 300.
  auto fs = Features({{10, 20, 0, 0, 0}, {399, 299, 0, 1, 0}});
  const RecordFrame frame{800, 600, 1000, 400, 300};
  MinutiaRecord r = RecordFromFeatures(*fs, frame, vamor::kRecordIso);
  EXPECT_EQ(r.imageWidth, 800);
  EXPECT_EQ(r.xResolution, 394);
  ASSERT_EQ(r.minutiae.size(), 2u);
  EXPECT_EQ(r.minutiae[0].x, 20);
  EXPECT_EQ(r.minutiae[0].y, 40);
  EXPECT_EQ(r.minutiae[1].x, 798);
  EXPECT_EQ(r.minutiae[1].y, 598);
  // Rows from the bottom edge (600 - 40, 600 - 598), direction 0 turned half a turn.
  EXPECT_EQ(vamor::FormatXytRecord(*fs, frame), "20 560 180 100\n798 2 180 100\n");
}

TEST(MinutiaRecordWriter, KeepsTheFirst255Minutiae) {
  auto fs = Features({});
  fs->minutiaCount = 300;
  for (int i = 0; i < 300; ++i) {
    fs->minutiaX[i] = i;
    fs->minutiaY[i] = 5;
  }
  // The 256th and later are not carried, so their coordinates do not matter.
  fs->minutiaX[255] = 30000;
  const RecordFrame wide{40000, 100, 500, 40000, 100};
  std::string error;
  EXPECT_TRUE(vamor::RecordFits(*fs, wide, vamor::kRecordAnsi, &error)) << error;
  MinutiaRecord r = RecordFromFeatures(*fs, wide, vamor::kRecordAnsi);
  ASSERT_EQ(r.minutiae.size(), 255u);
  EXPECT_EQ(r.minutiae.front().x, 0);
  EXPECT_EQ(r.minutiae.back().x, 254);
}

// A binary record holds each coordinate in 14 bits: a minutia beyond that
// refuses the record, naming the minutia and the limit, rather than being
// left out. The xyt text has no such field.
TEST(MinutiaRecordWriter, RefusesAMinutiaBeyondTheFourteenBitCoordinates) {
  const RecordFrame wide{20000, 20000, 500, 20000, 20000};
  const RecordFrame fine{20000, 20000, 1000, 10000, 10000};  // 1000 dpi: coordinates doubled
  struct Case {
    RecordFrame frame;
    int x, y, format;
    const char* refusal;  // null: the record can be written
  } cases[] = {
      {wide, 16383, 16383, vamor::kRecordIso, nullptr},
      {wide, 16384, 7, vamor::kRecordIso, "minutia 1 (counting from 0) is at x 16384, y 7"},
      {wide, 9, 16384, vamor::kRecordAnsi, "minutia 1 (counting from 0) is at x 9, y 16384"},
      {fine, 8191, 100, vamor::kRecordAnsi, nullptr},
      {fine, 8192, 100, vamor::kRecordIso, "is at x 16384, y 200"},
      {wide, 16384, 16384, vamor::kRecordXyt, nullptr},
      {{70000, 10, 500, 70000, 10}, 5, 5, vamor::kRecordXyt, "the image is 70000x10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " format " +
                 std::to_string(c.format));
    auto fs = Features({{3, 4, 0, 0, 0}, {c.x, c.y, 0, 1, 0}});
    std::string error;
    const bool fits = vamor::RecordFits(*fs, c.frame, c.format, &error);
    if (c.refusal == nullptr) {
      EXPECT_TRUE(fits) << error;
      continue;
    }
    EXPECT_FALSE(fits);
    EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
    if (c.format != vamor::kRecordXyt) {
      EXPECT_EQ(error.find("a minutia record holds each coordinate in 14 bits, 0 to 16383; "), 0u)
          << error;
    }
  }
}

TEST(MinutiaRecordReader, EveryRecordWeWriteRoundTrips) {
  auto fs = Features({{5, 6, 0, 0, 10}, {250, 390, 239, 1, 200}, {0, 0, 120, 0, 255}}, 77);
  for (int format : {vamor::kRecordIso, vamor::kRecordAnsi}) {
    const MinutiaRecord written = RecordFromFeatures(*fs, k500, format);
    const auto bytes = EncodeMinutiaRecord(written);
    MinutiaRecord read;
    std::string error;
    ASSERT_TRUE(DecodeMinutiaRecord(bytes.data(), bytes.size(), 0, &read, &error)) << error;
    EXPECT_EQ(read.format, format);
    EXPECT_EQ(read.recordLength, bytes.size());
    EXPECT_EQ(read.trailingBytes, 0);
    EXPECT_EQ(read.imageWidth, 300);
    EXPECT_EQ(read.imageHeight, 400);
    EXPECT_EQ(read.fingerQuality, written.fingerQuality);
    ASSERT_EQ(read.minutiae.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(read.minutiae[i].type, written.minutiae[i].type);
      EXPECT_EQ(read.minutiae[i].x, written.minutiae[i].x);
      EXPECT_EQ(read.minutiae[i].y, written.minutiae[i].y);
      EXPECT_EQ(read.minutiae[i].angle, written.minutiae[i].angle);
      EXPECT_EQ(read.minutiae[i].quality, written.minutiae[i].quality);
    }
    EXPECT_EQ(EncodeMinutiaRecord(read), bytes);
  }
}

TEST(MinutiaRecordReader, RefusesMalformedRecords) {
  auto fs = Features({{5, 6, 0, 0, 10}, {7, 8, 0, 1, 10}});
  const auto iso = EncodeMinutiaRecord(RecordFromFeatures(*fs, k500, vamor::kRecordIso));
  const auto ansi = EncodeMinutiaRecord(RecordFromFeatures(*fs, k500, vamor::kRecordAnsi));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int format;
    const char* cause = "";
  };
  std::vector<Case> cases;
  // The identifier alone, or with part of the version: cut short, not
  // another kind of file.
  for (size_t length : {4, 6}) {
    cases.push_back({"identifier only", std::vector<uint8_t>(iso.begin(), iso.begin() + length), 0,
                     "shorter than the record header"});
  }
  auto bad = iso;
  bad[0] = 'X';
  cases.push_back({"identifier", bad, 0});
  bad = iso;
  bad[5] = '3';
  cases.push_back({"version", bad, 0});
  cases.push_back(
      {"cut short", std::vector<uint8_t>(iso.begin(), iso.end() - 3), vamor::kRecordIso});
  bad = iso;
  bad[27] = 3;  // three minutiae announced, two present
  cases.push_back({"minutia count", bad, vamor::kRecordIso});
  bad = iso;
  bad[22] = 0;  // no finger view
  cases.push_back({"views", bad, vamor::kRecordIso});
  bad = ansi;
  bad[34] = 180;  // ANSI angles stop at 179
  cases.push_back({"ansi angle", bad, vamor::kRecordAnsi});
  bad = iso;
  bad.insert(bad.end() - 2, {0, 0, 0});
  bad[11] = static_cast<uint8_t>(bad.size());  // stray bytes inside the length
  cases.push_back({"stray bytes", bad, vamor::kRecordIso});
  bad = iso;
  bad[bad.size() - 1] = 4;  // extended data beyond the record
  cases.push_back({"extended data", bad, vamor::kRecordIso});
  for (const Case& c : cases) {
    MinutiaRecord r;
    std::string error;
    EXPECT_FALSE(DecodeMinutiaRecord(c.bytes.data(), c.bytes.size(), c.format, &r, &error))
        << c.name;
    EXPECT_NE(error.find("byte"), std::string::npos) << c.name << ": " << error;
    EXPECT_NE(error.find(c.cause), std::string::npos) << c.name << ": " << error;
  }
}

// Layouts we never write but must read: the ANSI six-byte length form and a
// record of two finger views (the first view's minutiae are kept).
TEST(MinutiaRecordReader, ReadsTheLongLengthFormAndFurtherViews) {
  auto fs = Features({{5, 6, 0, 0, 10}, {7, 8, 60, 1, 10}});
  auto ansi = EncodeMinutiaRecord(RecordFromFeatures(*fs, k500, vamor::kRecordAnsi));
  ansi.insert(ansi.begin() + 8, {0, 0, 0, 0});
  const uint32_t length = static_cast<uint32_t>(ansi.size());
  ansi[8] = ansi[9] = 0;
  for (int i = 0; i < 4; ++i) ansi[10 + i] = static_cast<uint8_t>(length >> (24 - 8 * i));
  MinutiaRecord r;
  std::string error;
  ASSERT_TRUE(DecodeMinutiaRecord(ansi.data(), ansi.size(), 0, &r, &error)) << error;
  EXPECT_EQ(r.format, vamor::kRecordAnsi);
  EXPECT_EQ(r.recordLength, length);
  ASSERT_EQ(r.minutiae.size(), 2u);
  EXPECT_EQ(r.minutiae[1].angle, 135);

  auto iso = EncodeMinutiaRecord(RecordFromFeatures(*fs, k500, vamor::kRecordIso));
  // A second view of one minutia with a four-byte extended data block.
  const std::vector<uint8_t> view = {2, 0x10, 50, 1, 0x40, 1, 0, 2, 0, 0, 0, 4, 0, 1, 0, 4};
  iso.insert(iso.end(), view.begin(), view.end());
  iso[22] = 2;
  iso[11] = static_cast<uint8_t>(iso.size());
  ASSERT_TRUE(DecodeMinutiaRecord(iso.data(), iso.size(), 0, &r, &error)) << error;
  EXPECT_EQ(r.viewCount, 2);
  EXPECT_EQ(r.minutiae.size(), 2u);
  EXPECT_EQ(r.extendedDataLength, 0);
  iso[iso.size() - 1] = 5;  // the block claims more than the extended data holds
  EXPECT_FALSE(DecodeMinutiaRecord(iso.data(), iso.size(), 0, &r, &error));
}

// Every truncation and every single-byte change of a record: the reader
// stays inside the buffer (the sanitizer build watches) and whatever it
// accepts is consistent with the bytes it was given.
TEST(MinutiaRecordReader, CutAndChangedRecordsStayConsistent) {
  auto fs = Features({{5, 6, 0, 0, 10}, {7, 8, 60, 1, 10}, {9, 10, 120, 0, 99}});
  for (int format : {vamor::kRecordIso, vamor::kRecordAnsi}) {
    const auto bytes = EncodeMinutiaRecord(RecordFromFeatures(*fs, k500, format));
    MinutiaRecord r;
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
      EXPECT_FALSE(DecodeMinutiaRecord(bytes.data(), cut, 0, &r, nullptr)) << cut;
    }
    for (size_t at = 0; at < bytes.size(); ++at) {
      for (int value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        auto changed = bytes;
        changed[at] = static_cast<uint8_t>(value);
        if (!DecodeMinutiaRecord(changed.data(), changed.size(), 0, &r, nullptr)) continue;
        ASSERT_LE(r.recordLength, changed.size()) << at;
        ASSERT_EQ(static_cast<size_t>(r.trailingBytes), changed.size() - r.recordLength);
        ASSERT_LE(r.minutiae.size(), 255u);
        ASSERT_LE(24 + 4 + 6 * r.minutiae.size() + 2, r.recordLength) << at;
      }
    }
  }
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Two records written by another system: one view each, a vendor block of
// extended data, and zero padding after the stated length.
TEST(MinutiaRecordReader, ParsesRecordsOfAnotherSystem) {
  const std::string dir = std::string(VAMOR_TESTDATA_DIR) + "/minutia-records";
  const auto matching = ReadFile(dir + "/iso-matching.dat");
  if (matching.empty()) GTEST_SKIP() << dir << " not found";
  for (const char* file : {"iso-matching.dat", "iso-nonmatching.dat"}) {
    const auto bytes = ReadFile(dir + "/" + file);
    ASSERT_EQ(bytes.size(), 384u) << file;
    MinutiaRecord r;
    std::string error;
    ASSERT_TRUE(DecodeMinutiaRecord(bytes.data(), bytes.size(), 0, &r, &error))
        << file << ": " << error;
    EXPECT_EQ(r.format, vamor::kRecordIso) << file;
    EXPECT_EQ(r.viewCount, 1);
    EXPECT_EQ(r.xResolution, 197);
    EXPECT_EQ(r.yResolution, 197);
    EXPECT_EQ(r.extendedDataLength, 5);
    EXPECT_EQ(r.trailingBytes, static_cast<int>(384 - r.recordLength));
    EXPECT_EQ(r.recordLength, 24u + 4 + 6 * r.minutiae.size() + 2 + 5) << file;
    for (const auto& m : r.minutiae) {
      EXPECT_TRUE(m.type == 1 || m.type == 2) << file;
      EXPECT_LT(m.x, r.imageWidth) << file;
      EXPECT_LT(m.y, r.imageHeight) << file;
    }
  }
  MinutiaRecord r;
  ASSERT_TRUE(DecodeMinutiaRecord(matching.data(), matching.size(), 0, &r, nullptr));
  EXPECT_EQ(r.imageWidth, 224);
  EXPECT_EQ(r.imageHeight, 288);
  EXPECT_EQ(r.fingerQuality, 100);
  ASSERT_EQ(r.minutiae.size(), 38u);
  // First minutia: 40 4E 00 0D 1E 00.
  EXPECT_EQ(r.minutiae[0].type, 1);
  EXPECT_EQ(r.minutiae[0].x, 0x4E);
  EXPECT_EQ(r.minutiae[0].y, 0x0D);
  EXPECT_EQ(r.minutiae[0].angle, 0x1E);
  // The same bytes read as ANSI do not make a record.
  EXPECT_FALSE(
      DecodeMinutiaRecord(matching.data(), matching.size(), vamor::kRecordAnsi, &r, nullptr));
}

}  // namespace
