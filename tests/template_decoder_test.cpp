// The template decoder against the encoder: random feature sets and
// every reference template survive decode and re-encode byte for byte, and
// malformed input is refused with a message, never read past its end.
#include "template/template_decoder.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "api/extract_template.h"
#include "template/template_encoder.h"
#include "template_test_support.h"

namespace {

using namespace vamor;
using namespace vamor_test;
using vamor::DecodedTemplate;
using vamor::DecodeTemplate;

// `c`: a context or the encoder settings themselves.
template <typename Settings>
std::vector<uint8_t> EncodeToVector(const FeatureSet& fs, const Settings& c) {
  // The buffer starts at the worst-case size for these settings, because EncodeTemplate is given
  // no capacity; it is then cut to the length the encoder returns.
  std::vector<uint8_t> out(TemplateSizeBound(c));
  out.resize(static_cast<size_t>(EncodeTemplate(fs, out.data(), c)));
  return out;
}

// Decodes, rebuilds the encoder's input and encodes again; the bytes must
// come back unchanged.
void ExpectReencodesIdentically(const std::vector<uint8_t>& bytes, const std::string& what) {
  // An exactly sized heap copy, so that a read past the end is a real
  // out-of-bounds read for sanitizers.
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  std::copy(bytes.begin(), bytes.end(), copy.get());
  DecodedTemplate t;
  std::string error;
  // A failed ASSERT leaves only this function, not the test that called it. Callers therefore
  // carry on after a failure recorded here.
  ASSERT_TRUE(DecodeTemplate(copy.get(), bytes.size(), &t, &error)) << what << ": " << error;
  auto fs = EmptyFeatureSet();
  TemplateSettings settings{};
  ASSERT_TRUE(EncoderInputFor(t, fs.get(), &settings, &error)) << what << ": " << error;
  // Comparing hex strings rather than vectors makes a mismatch readable in the failure output.
  EXPECT_EQ(Hex(EncodeToVector(*fs, settings)), Hex(bytes)) << what;
}

// A grid with the structure of real ones: smooth stretches, repeats, jumps,
// background runs, blank rows and cells without orientation.
void RandomGrid(std::mt19937* rng, DirectionGrid* grid) {
  // Gives 0 to n - 1. n must be positive, since the remainder by 0 is undefined.
  auto pick = [rng](int n) { return static_cast<int>((*rng)() % static_cast<unsigned>(n)); };
  grid->cols = 1 + pick(kMaxGridSide);
  grid->rows = 1 + pick(kMaxGridSide);
  for (int r = 0; r < grid->rows; ++r) {
    // About one row in four is blank. Neighbouring blank rows can occur, which gives the encoder
    // row skips of varying length.
    const bool blank = pick(4) == 0;
    int value = pick(120);
    for (int c = 0; c < grid->cols; ++c) {
      // Out of 20 draws, 0 and 1 give background, 2 a cell without orientation, 3 a jump, 4 to 11
      // a small step and 12 to 19 a repeat. A blank row forces 0 for all its cells.
      const int kind = blank ? 0 : pick(20);
      if (kind == 0 || kind == 1) {
        // value stays as it was, so after the gap the row goes on near the orientation it had
        // before.
        grid->cells[r][c] = 255;
      } else if (kind == 2) {
        grid->cells[r][c] = static_cast<uint8_t>(120 + pick(135));  // 120..254
      } else {
        if (kind == 3)
          value = pick(120);  // a jump
        else if (kind < 12)
          value = (value + 120 + pick(15) - 7) % 120;     // a small step
        // The step lies between -7 and +7 on a circle of 120 orientations. Adding 120 first keeps
        // the remainder from going negative: value 2 with step -5 gives 117.
        grid->cells[r][c] = static_cast<uint8_t>(value);  // else a repeat
      }
    }
  }
}

TEST(TemplateDecoder, RandomFeatureSetsRoundTrip) {
  // The fixed seed makes each run draw the same sets, so a failing round number can be reproduced.
  // Adding or removing a draw changes all that follows it.
  std::mt19937 rng(20240611);
  auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 200; ++round) {
    auto fs = EmptyFeatureSet();
    fs->quality = static_cast<uint8_t>(pick(121));
    // Points spread at most 2047 from the base, the largest offset a record can hold. The origin
    // is capped at 2047, yet coordinates reach only 599 + 2047 = 2646, which is then 599 away. So
    // no point is left out and the counts below must match exactly.
    const int baseX = pick(600);
    const int baseY = pick(600);
    // The first round fills the minutia arrays to capacity; later rounds use 0 to 299.
    const int minutiae = round == 0 ? kMaxMinutiae : pick(300);
    // In about a third of the rounds all spreads are 255. The encoder then drops the spread byte,
    // and the decoder has to supply 255 itself.
    const bool spreads = pick(3) != 0;
    for (int i = 0; i < minutiae; ++i) {
      AddMinutia(fs.get(), baseX + pick(2048), baseY + pick(2048), pick(240), pick(2),
                 spreads ? pick(256) : 255);
    }
    const int singular = pick(5) == 0 ? 0 : pick(kMaxSingular + 1);
    // These three types have codes of their own. Other values share code 0 and could not be told
    // apart after decoding.
    static const int kTypes[] = {1, 2, -1};
    for (int i = 0; i < singular; ++i) {
      AddSingular(fs.get(), baseX + pick(2048), baseY + pick(2048), pick(240), kTypes[pick(3)]);
    }
    RandomGrid(&rng, &fs->grid);
    auto c = NewContext();
    // The grid section is switched off in about a quarter of the rounds.
    c->templateGrid = pick(4) != 0;
    const std::vector<uint8_t> bytes = EncodeToVector(*fs, *c);

    DecodedTemplate t;
    std::string error;
    ASSERT_TRUE(DecodeTemplate(bytes.data(), bytes.size(), &t, &error)) << round << ": " << error;
    EXPECT_EQ(t.quality, fs->quality);
    // This has to be an ASSERT: the loop below indexes t.minutiae up to the expected count.
    ASSERT_EQ(static_cast<int>(t.minutiae.size()), minutiae);
    for (int i = 0; i < minutiae; ++i) {
      const auto& m = t.minutiae[i];
      ASSERT_EQ(m.x, fs->minutiaX[i]) << round << " minutia " << i;
      ASSERT_EQ(m.y, fs->minutiaY[i]) << round << " minutia " << i;
      ASSERT_EQ(m.direction, fs->minutiaDir[i]) << round << " minutia " << i;
      ASSERT_EQ(m.type, fs->minutiaType[i]) << round << " minutia " << i;
      ASSERT_EQ(m.spread, fs->minutiaSpread[i]) << round << " minutia " << i;
    }
    ASSERT_EQ(static_cast<int>(t.singularPoints.size()), singular);
    for (int i = 0; i < singular; ++i) {
      const auto& s = t.singularPoints[i];
      ASSERT_EQ(s.x, fs->singularX[i]) << round << " singular " << i;
      ASSERT_EQ(s.y, fs->singularY[i]) << round << " singular " << i;
      ASSERT_EQ(s.direction, fs->singularDir[i]) << round << " singular " << i;
      ASSERT_EQ(s.type, fs->singularType[i]) << round << " singular " << i;
    }
    // RandomGrid makes at least one cell, so the setting alone decides whether a grid is present.
    ASSERT_EQ(t.hasGrid, c->templateGrid != 0);
    if (t.hasGrid) {
      ASSERT_EQ(t.gridCols, fs->grid.cols);
      ASSERT_EQ(t.gridRows, fs->grid.rows);
      for (int r = 0; r < t.gridRows; ++r) {
        for (int col = 0; col < t.gridCols; ++col) {
          int want = fs->grid.cells[r][col];
          if (want > 120 && want < 255) want = 127;  // the stream keeps one "no orientation" value
          // Decoded cells are packed row by row with gridCols as the stride, unlike the
          // fixed-width rows of the encoder's grid. With 5 columns, row 2, column 3 is at index
          // 13.
          ASSERT_EQ(t.gridCells[static_cast<size_t>(r) * t.gridCols + col], want)
              << round << " cell " << r << "," << col;
        }
      }
    }
    ExpectReencodesIdentically(bytes, "round " + std::to_string(round));

    // Caps and the cores-only filter leave points out that still set the origin.
    c->templateMaxMinutiae = pick(minutiae + 1);
    // With this filter deltas and whorls are not written, so the decoded template holds fewer
    // points than fs. From here on only the bytes are compared, not the fields.
    c->templateCoresOnly = 1;
    c->templateMaxSingular = pick(8);
    ExpectReencodesIdentically(EncodeToVector(*fs, *c), "capped round " + std::to_string(round));
  }
}

// Returns the paths in directory order, unsorted. A directory that can't be opened gives an empty
// list, the same as one without matching files.
std::vector<std::string> ReferenceFiles(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      // The length test keeps the six-character suffix comparison within the name and excludes a
      // file called just ".jsonl".
      if (name.size() > 6 && name.compare(name.size() - 6, 6, ".jsonl") == 0) {
        files.push_back(dir + "/" + name);
      }
    }
    closedir(d);
  }
  return files;
}

// A plain text search, not a JSON parser: it takes the first match, needs exactly one space after
// the colon and ends at the next quote, so escaped quotes are not supported. A missing key gives
// an empty string.
std::string JsonString(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\": \"";
  const size_t at = line.find(tag);
  if (at == std::string::npos) return "";
  const size_t begin = at + tag.size();
  return line.substr(begin, line.find('"', begin) - begin);
}

// Needs the same spacing as JsonString. A missing key gives -1, which no minutia count can equal,
// so its absence shows up as a failed comparison.
int JsonInt(const std::string& line, const std::string& key) {
  const std::string tag = "\"" + key + "\": ";
  const size_t at = line.find(tag);
  return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + tag.size());
}

// Returns the number of templates checked.
int CheckReferenceTemplates(const std::string& dir) {
  int checked = 0;
  for (const std::string& file : ReferenceFiles(dir)) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      const std::string what = file + " " + JsonString(line, "image");
      const std::vector<uint8_t> bytes = Bytes(JsonString(line, "template"));
      ExpectReencodesIdentically(bytes, what);
      DecodedTemplate t;
      std::string error;
      // ExpectReencodesIdentically has already reported a decoding failure, so the record is just
      // skipped and not counted.
      if (!DecodeTemplate(bytes.data(), bytes.size(), &t, &error)) continue;
      EXPECT_EQ(t.quality, JsonInt(line, "quality")) << what;
      // Without a record cap the template holds every minutia.
      if (line.find("10020=") == std::string::npos) {
        EXPECT_EQ(static_cast<int>(t.minutiae.size()), JsonInt(line, "minutiae")) << what;
      }
      ++checked;
    }
  }
  return checked;
}

TEST(TemplateDecoder, SampleReferenceTemplatesReencodeIdentically) {
  // The count must be above 0; otherwise a missing or empty directory would pass without checking
  // a template.
  EXPECT_GT(CheckReferenceTemplates(VAMOR_SAMPLES_DIR "/reference"), 0);
}

TEST(TemplateDecoder, DevelopmentReferenceTemplatesReencodeIdentically) {
  const std::string dir = VAMOR_TESTDATA_DIR "/expected";
  // Unlike the samples, these files may be absent. GTEST_SKIP returns from the test, so the check
  // below does not run then.
  if (ReferenceFiles(dir).empty()) GTEST_SKIP() << "no reference outputs in " << dir;
  EXPECT_GT(CheckReferenceTemplates(dir), 0);
}

TEST(TemplateDecoder, MalformedInputIsRefused) {
  // Each full header is flags, quality, a 3-byte origin and a 2-byte minutia count, low byte
  // first; 00 08 80 is origin (0, 0). Flag 1 announces spread bytes, 2 singular points, 4 the
  // grid. A grid starts with columns - 1 and rows - 1: in "02 00 05 82" three columns and one row
  // follow, 05 fills one cell and 82 asks for three more where two are left.
  struct Case {
    const char* why;
    const char* bytes;
    const char* message;  // a part of the expected message
  } cases[] = {
      {"no header", "", "shorter than its 7-byte header"},
      {"header cut short", "00 00 00 08 80 00", "shorter than its 7-byte header"},
      {"flag bits 3..7", "08 00 00 08 80 00 00", "unknown flag bits"},
      {"minutia records cut short", "00 00 00 08 80 02 00 01 02 03 04 05 06 07",
       "2 minutia records"},
      {"spread byte missing", "01 00 00 08 80 01 00 01 02 03 04", "1 minutia records"},
      {"singular count missing", "02 00 00 08 80 00 00", "singular point count missing"},
      {"singular records cut short", "02 00 00 08 80 00 00 01 00 00 00", "1 singular point"},
      {"trailing bytes", "00 00 00 08 80 00 00 00", "follow the end"},
      {"grid header missing", "04 00 00 08 80 00 00 00", "header truncated"},
      {"grid header over 128", "04 00 00 08 80 00 00 80 00", "exceeds 128"},
      {"grid cells missing", "04 00 00 08 80 00 00 02 00 05", "truncated at block (1, 0)"},
      {"code 0x80", "04 00 00 08 80 00 00 02 00 05 80", "0x80 is not used"},
      {"code 0xA0", "04 00 00 08 80 00 00 02 00 05 a0", "0xa0 is not used"},
      {"repeat at the row start", "04 00 00 08 80 00 00 02 00 81 05", "repeat without"},
      {"repeat after a background literal", "04 00 00 08 80 00 00 02 00 7e 81", "repeat without"},
      {"repeat across the row end", "04 00 00 08 80 00 00 02 00 05 82", "crosses the row end"},
      {"differences without orientation", "04 00 00 08 80 00 00 04 00 7f a1 99 99",
       "differences without"},
      {"differences across the row end", "04 00 00 08 80 00 00 03 00 05 a1 99 99",
       "cross the row end"},
      {"difference bytes cut short", "04 00 00 08 80 00 00 04 00 05 a1 99", "truncated"},
      {"background run across the row end", "04 00 00 08 80 00 00 02 00 05 c2", "background run"},
      {"row skip past the last row", "04 00 00 08 80 00 00 00 01 e2", "past the last row"},
      {"literal that is no cell value", "04 00 00 08 80 00 00 00 00 7b", "not a cell value"},
      {"bytes after the grid stream", "04 00 00 08 80 00 00 00 00 e0 00", "follow the end"},
  };
  for (const Case& k : cases) {
    const std::vector<uint8_t> bytes = Bytes(k.bytes);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    DecodedTemplate t;
    std::string error;
    EXPECT_FALSE(DecodeTemplate(copy.get(), bytes.size(), &t, &error)) << k.why;
    // Checking part of the message shows that the input was refused for the intended reason and
    // not by an earlier check.
    EXPECT_NE(error.find(k.message), std::string::npos) << k.why << ": got '" << error << "'";
  }
}

// Every proper prefix of a valid template is refused (nothing is read past
// the given length; an exactly sized copy lets sanitizers see any overrun).
TEST(TemplateDecoder, EveryTruncationIsRefused) {
  // One spread other than 255, a singular point and a grid put all optional sections into the
  // template, so the cuts fall in each of them.
  auto fs = EmptyFeatureSet();
  AddMinutia(fs.get(), 10, 20, 30, 1, 40);
  AddMinutia(fs.get(), 15, 25, 35, 0, 255);
  AddSingular(fs.get(), 12, 22, 3, -1);
  fs->grid.cols = 12;
  fs->grid.rows = 4;
  // The rows mix background, steps, repeats and a cell without orientation. The blank last row
  // makes the stream finish with an end code, so even losing just the final byte leaves the grid
  // incomplete.
  const int rows[4][12] = {{255, 255, 10, 12, 14, 16, 18, 18, 18, 127, 60, 255},
                           {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
                           {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
                           {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}};
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 12; ++c) fs->grid.cells[r][c] = static_cast<uint8_t>(rows[r][c]);
  }
  auto c = NewContext();
  const std::vector<uint8_t> bytes = EncodeToVector(*fs, *c);
  ExpectReencodesIdentically(bytes, "full template");
  for (size_t n = 0; n < bytes.size(); ++n) {
    // For n = 0 one byte is allocated but the decoder is told the length is 0.
    std::unique_ptr<uint8_t[]> prefix(new uint8_t[n == 0 ? 1 : n]);
    std::copy(bytes.begin(), bytes.begin() + static_cast<long>(n), prefix.get());
    DecodedTemplate t;
    std::string error;
    EXPECT_FALSE(DecodeTemplate(prefix.get(), n, &t, &error)) << "prefix of " << n << " bytes";
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
