// The feature library through its C header only, linked as a shared library
// beside libvamor, as an integrator links both.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "indexed_images.h"
#include "vamor.h"
#include "vamor_extract.h"

namespace {

// Lets unique_ptr hand the context back through the library that created it. unique_ptr skips its
// deleter for a null pointer, so a failed creation does not reach VamorFreeContext.
struct ContextFree {
  void operator()(VamorContext* c) const { VamorFreeContext(c); }
};
using Context = std::unique_ptr<VamorContext, ContextFree>;

// The 0xA5 fill makes the starting bytes known, so a test can tell a field the library wrote from
// one it left alone. The size must be set after the fill, because the library checks it before it
// accepts the record.
std::unique_ptr<VamorFeatures> NewRecord() {
  std::unique_ptr<VamorFeatures> f(new VamorFeatures);
  std::memset(f.get(), 0xA5, sizeof(VamorFeatures));
  f->size = sizeof(VamorFeatures);
  return f;
}

// Nothing here reports an empty result, so a test that only loops over the list should first
// assert that it holds something, or it would pass without checking anything.
std::vector<test_images::IndexedImage> Images() {
  std::vector<test_images::IndexedImage> images;
  test_images::ReadIndexedImages(VAMOR_SAMPLES_DIR, &images);
  test_images::ReadIndexedImages(std::string(VAMOR_TESTDATA_DIR) + "/fingerprints", &images);
  return images;
}

// Each case breaks one argument and goes through the three entry points that take an image, which
// must agree on the error code.
TEST(ExtractInterface, RefusesBadArgumentsWithoutTouchingTheRecord) {
  std::vector<uint8_t> pixels(64 * 64, 200);
  Context c(VamorCreateContext());
  ASSERT_NE(c, nullptr);
  // The bounds are tested one step outside: 49 and 5001 dpi against 50..5000, and a side of 15
  // against 16. In the last case the image itself is large enough, but 64 pixels at 2500 dpi
  // become 64 * 500 / 2500 = 12.8 at 500 dpi, again under 16.
  struct Case {
    const char* name;
    int width, height, dpi;
    const unsigned char* pixels;
    int expected;
  } cases[] = {
      {"no pixels", 64, 64, 500, nullptr, VAMOR_ERROR_NULL_ARGUMENT},
      {"dpi 49", 64, 64, 49, pixels.data(), VAMOR_ERROR_BAD_RESOLUTION},
      {"dpi 5001", 64, 64, 5001, pixels.data(), VAMOR_ERROR_BAD_RESOLUTION},
      {"below one block", 15, 64, 500, pixels.data(), VAMOR_ERROR_BAD_IMAGE},
      {"negative", -64, 64, 500, pixels.data(), VAMOR_ERROR_BAD_IMAGE},
      {"below a block once resampled", 64, 64, 2500, pixels.data(), VAMOR_ERROR_BAD_IMAGE},
  };
  for (const Case& k : cases) {
    auto f = NewRecord();
    // A copy taken before the call shows whether a refused extraction wrote to the record, its
    // result field included.
    const auto before = *f;
    EXPECT_EQ(VamorExtract(c.get(), k.width, k.height, k.pixels, k.dpi, f.get()), k.expected)
        << k.name;
    EXPECT_EQ(std::memcmp(&before, f.get(), sizeof before), 0) << k.name;
    EXPECT_EQ(VamorScore(c.get(), k.width, k.height, k.pixels, k.dpi), k.expected) << k.name;
    // The pointer starts out non-null so that the null found afterwards must have been stored by
    // the library. That overwrites the only address of the record, hence the second pointer; the
    // record came from new in this test and is released with delete, not with VamorFreeFeatures.
    VamorFeatures* owned = NewRecord().release();
    VamorFeatures* keep = owned;
    EXPECT_EQ(VamorExtractNew(c.get(), k.width, k.height, k.pixels, k.dpi, &owned), k.expected);
    EXPECT_EQ(owned, nullptr);
    delete keep;
  }
  auto f = NewRecord();
  // One byte short of the structure is already refused, since filling it would write past the end
  // the caller declared.
  f->size = sizeof(VamorFeatures) - 1;
  EXPECT_EQ(VamorExtract(c.get(), 64, 64, pixels.data(), 500, f.get()),
            VAMOR_ERROR_BAD_RECORD_SIZE);
  EXPECT_EQ(VamorExtract(c.get(), 64, 64, pixels.data(), 500, nullptr), VAMOR_ERROR_NULL_ARGUMENT);
  // Setting a parameter needs a context to keep it in, while VamorScore and VamorExtract are
  // called with a null context elsewhere in these tests.
  EXPECT_EQ(VamorSetParam(nullptr, 10000, 1), VAMOR_ERROR_NO_CONTEXT);
  // A known code with a value out of range, a code that does not exist and a code that is reserved
  // are told apart by three different errors.
  EXPECT_EQ(VamorSetParam(c.get(), 110, 3), VAMOR_ERROR_BAD_VALUE);
  EXPECT_EQ(VamorSetParam(c.get(), 1000, 150), VAMOR_ERROR_BAD_VALUE);
  EXPECT_EQ(VamorSetParam(c.get(), 5, 0), VAMOR_ERROR_UNKNOWN_CODE);
  EXPECT_EQ(VamorSetParam(c.get(), 12, 0), VAMOR_ERROR_RESERVED_CODE);
  // Compares the version the linked library reports with the one in the header this test was
  // compiled against.
  EXPECT_EQ(VamorExtractVersion(), VAMOR_EXTRACT_VERSION);
}

// The refusal names the limit an image breaks, with the code the
// extraction gives for it; a short buffer gets the start of the line.
TEST(ExtractInterface, DescribeImageSizeNamesTheLimitBroken) {
  // These 256 bytes are far fewer than most sizes below describe, so the refusal has to come from
  // the dimensions alone, before a pixel is read.
  const std::vector<uint8_t> pixels(16 * 16, 200);
  // The two 100-pixel-wide cases differ by one row and stay far below the total limit (100 * 46341
  // = 4634100 pixels), so only the side limit decides them. 4096 * 2049 = 8392704 is one row of
  // 4096 over the total of 8388608.
  const struct {
    int width, height, dpi, expected;
    const char* text;
  } cases[] = {
      {100, 46341, 500, VAMOR_ERROR_BAD_IMAGE,
       "image of 100x46341 pixels at 500 dpi is too large to process: its height of 46341 pixels "
       "is more than the 46340 a side may have at 500 dpi"},
      {4096, 2049, 500, VAMOR_ERROR_BAD_IMAGE,
       "image of 4096x2049 pixels at 500 dpi is too large to process: 4096x2049 at 500 dpi is "
       "8392704 pixels, at most 8388608 in all"},
      {15, 64, 500, VAMOR_ERROR_BAD_IMAGE,
       "image of 15x64 pixels at 500 dpi is too small to process: 15x64 at 500 dpi, each side at "
       "least 16"},
      {0, 64, 500, VAMOR_ERROR_BAD_IMAGE, "image of 0x64 pixels has no pixels"},
      {64, 64, 49, VAMOR_ERROR_BAD_RESOLUTION,
       "resolution 49 dpi (dpi argument) outside 50..5000 dpi"},
      {100, 46340, 500, VAMOR_OK, ""},
      {16, 16, 500, VAMOR_OK, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    char text[300];
    // With the buffer full of 'x', the empty string expected for an accepted size must have been
    // written by the call.
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(VamorDescribeImageSize(c.width, c.height, c.dpi, text, sizeof text), c.expected);
    EXPECT_STREQ(text, c.text);
    // Only refused sizes are scored: an accepted one such as 100x46340 would make the library read
    // far beyond the small pixel buffer.
    if (c.expected != VAMOR_OK) {
      EXPECT_EQ(VamorScore(nullptr, c.width, c.height, pixels.data(), c.dpi), c.expected);
    }
  }
  char shortText[12];
  std::memset(shortText, 'x', sizeof shortText);
  // The call is told of 8 bytes in a buffer of 12. It may write seven characters and the
  // terminator, so index 8 must still hold the 'x' put there before.
  EXPECT_EQ(VamorDescribeImageSize(100, 46341, 500, shortText, 8), VAMOR_ERROR_BAD_IMAGE);
  EXPECT_STREQ(shortText, "image o");
  EXPECT_EQ(shortText[8], 'x');
  // A null buffer of size 0 is accepted and gives the verdict without the text.
  EXPECT_EQ(VamorDescribeImageSize(100, 46341, 500, nullptr, 0), VAMOR_ERROR_BAD_IMAGE);
}

// A set drops duplicates, so its size equals the number of codes only if no two messages are the
// same. The list is kept by hand: a new error code is checked only once it is added here.
TEST(ExtractInterface, EveryCodeHasItsOwnMessage) {
  std::set<std::string> messages;
  const int codes[] = {VAMOR_OK,
                       VAMOR_ERROR_NO_CONTEXT,
                       VAMOR_ERROR_BAD_VALUE,
                       VAMOR_ERROR_UNKNOWN_CODE,
                       VAMOR_ERROR_RESERVED_CODE,
                       VAMOR_ERROR_BAD_RESOLUTION,
                       VAMOR_ERROR_BAD_IMAGE,
                       VAMOR_NOT_PASSED,
                       VAMOR_ERROR_OUT_OF_MEMORY,
                       VAMOR_ERROR_NULL_ARGUMENT,
                       VAMOR_ERROR_BUFFER_TOO_SMALL,
                       VAMOR_ERROR_BAD_TEMPLATE,
                       VAMOR_ERROR_BAD_RECORD_SIZE,
                       VAMOR_ERROR_BAD_FORMAT,
                       VAMOR_ERROR_BAD_RECORD,
                       VAMOR_ERROR_NO_MINUTIAE,
                       VAMOR_ERROR_BAD_FEATURES,
                       VAMOR_ERROR_INTERNAL};
  for (int code : codes) messages.insert(VamorErrorMessage(code));
  EXPECT_EQ(messages.size(), sizeof codes / sizeof codes[0]);
  EXPECT_STREQ(VamorErrorMessage(-7777), "unknown error code");
}

// Scores agree with GetImgQuality; the record's template decodes to the
// record's own features; the library-owned record is the same bytes.
TEST(ExtractInterface, FeaturesAgreeWithTheQualityLibraryAndTheirTemplate) {
  const auto images = Images();
  ASSERT_FALSE(images.empty());
  Context c(VamorCreateContext());
  for (const auto& entry : images) {
    const auto& im = entry.image;
    // GetImgQuality is given no resolution, and the calls below pass 500, so only images of that
    // resolution can be compared.
    if (im.dpi != 500) continue;
    const int quality = GetImgQuality(im.width, im.height, im.pixels.data());
    EXPECT_EQ(VamorScore(nullptr, im.width, im.height, im.pixels.data(), 500), quality)
        << entry.name;
    auto f = NewRecord();
    const int result = VamorExtract(c.get(), im.width, im.height, im.pixels.data(), 500, f.get());
    // A print that did not pass still yields a filled record, so both results go on to the checks
    // below.
    ASSERT_TRUE(result == VAMOR_OK || result == VAMOR_NOT_PASSED) << entry.name << " " << result;
    EXPECT_EQ(f->result, result);
    EXPECT_EQ(f->quality, quality) << entry.name;
    EXPECT_EQ(f->size, sizeof(VamorFeatures));
    EXPECT_EQ(f->width, im.width);
    // A signed field left at the 0xA5 fill would read as negative, so these two lines also show
    // that the fields were written.
    EXPECT_GE(f->disorderScore, 0);
    EXPECT_GE(f->foregroundPercent, 0);

    // Decoding goes into a fresh record, so agreement with the extraction can only come from the
    // template bytes.
    auto d = NewRecord();
    ASSERT_EQ(
        VamorDecodeTemplate(f->templateBytes, static_cast<size_t>(f->templateLength), d.get()),
        VAMOR_OK)
        << entry.name;
    EXPECT_EQ(d->quality, f->quality);
    // The counts are asserted, not just expected, because the loop below indexes both records with
    // the first one's count.
    ASSERT_EQ(d->minutiaCount, f->minutiaCount) << entry.name;
    for (int i = 0; i < f->minutiaCount; ++i) {
      EXPECT_EQ(std::memcmp(&d->minutiae[i], &f->minutiae[i], sizeof(VamorMinutia)), 0)
          << entry.name << " minutia " << i;
    }
    ASSERT_EQ(d->singularCount, f->singularCount);
    EXPECT_EQ(d->gridCols, f->gridCols);
    // Only the first gridCols bytes of a row are compared; what lies beyond them is not part of
    // the grid.
    for (int r = 0; r < f->gridRows; ++r) {
      EXPECT_EQ(std::memcmp(d->grid[r], f->grid[r], static_cast<size_t>(f->gridCols)), 0);
    }

    VamorFeatures* owned = nullptr;
    EXPECT_EQ(VamorExtractNew(c.get(), im.width, im.height, im.pixels.data(), 500, &owned), result);
    ASSERT_NE(owned, nullptr);
    // The library allocated this record itself, without the 0xA5 fill of NewRecord. Whole-record
    // equality therefore requires the extraction to set unused entries too, not only those within
    // the counts.
    EXPECT_EQ(std::memcmp(owned, f.get(), sizeof(VamorFeatures)), 0) << entry.name;
    // A record from VamorExtractNew goes back through VamorFreeFeatures, because the library
    // allocated it.
    VamorFreeFeatures(owned);
  }
}

TEST(ExtractInterface, ParametersAndResolutionReachTheExtraction) {
  const auto images = Images();
  ASSERT_FALSE(images.empty());
  const auto& im = images.front().image;
  Context c(VamorCreateContext());
  ASSERT_EQ(VamorSetParam(c.get(), 11000, 1), VAMOR_OK);  // the disorder score as result
  ASSERT_EQ(VamorSetParam(c.get(), 110, 2), VAMOR_OK);    // no grid, no spread bytes
  auto f = NewRecord();
  const int result = VamorExtract(c.get(), im.width, im.height, im.pixels.data(), 500, f.get());
  // With the parameter set above, the return value is a score and no longer a status, so it is
  // compared with the record's field and not with VAMOR_OK.
  EXPECT_EQ(result, f->disorderScore);
  // 5 is 1 + 4, so this tests two flag bits at once and needs both to be clear.
  EXPECT_EQ(f->templateBytes[0] & 5, 0);  // flags: no spread byte, no grid stream

  // At 1000 dpi the image is processed at half size; the coordinates refer
  // to that image, and the record gives them back in the caller's pixels.
  auto half = NewRecord();
  // The null context matters: it does not carry the two parameters set in c, which would change
  // the meaning of the result.
  ASSERT_GE(VamorExtract(nullptr, im.width, im.height, im.pixels.data(), 1000, half.get()), -103);
  EXPECT_EQ(half->imageWidth, im.width);
  EXPECT_EQ(half->width, im.width / 2);
  EXPECT_EQ(half->dpi, 1000);
  // Sixteen bytes are too few on purpose. The refused call must still report the length it needs,
  // which sizes the buffer for the second call.
  std::vector<unsigned char> bytes(16);
  size_t length = 0;
  EXPECT_EQ(
      VamorWriteMinutiaRecord(half.get(), VAMOR_RECORD_ISO, bytes.data(), bytes.size(), &length),
      VAMOR_ERROR_BUFFER_TOO_SMALL);
  bytes.resize(length);
  ASSERT_EQ(
      VamorWriteMinutiaRecord(half.get(), VAMOR_RECORD_ISO, bytes.data(), bytes.size(), &length),
      VAMOR_OK);
  VamorMinutiaRecord record;
  record.size = sizeof record;
  ASSERT_EQ(VamorReadMinutiaRecord(bytes.data(), bytes.size(), 0, &record), VAMOR_OK);
  EXPECT_EQ(record.format, VAMOR_RECORD_ISO);
  EXPECT_EQ(record.imageWidth, im.width);
  // The record states its resolution in pixels per centimetre: 1000 / 2.54 = 393.7, rounded to
  // 394.
  EXPECT_EQ(record.xResolution, 394);
  // The count in the ISO record is a single byte, so at most 255 minutiae are written even if the
  // features hold more.
  const int kept = half->minutiaCount < 255 ? half->minutiaCount : 255;
  ASSERT_EQ(record.minutiaCount, kept);
  if (kept > 0) {
    // Coordinates are scaled back by the ratio of the widths: with a 300 pixel image processed at
    // 150, x = 70 returns as 70 * 300 / 150 = 140. The two type numberings also differ, and type 1
    // of the features becomes 2 in the record.
    EXPECT_EQ(record.minutiae[0].x, half->minutiae[0].x * im.width / half->width);
    EXPECT_EQ(record.minutiae[0].type, half->minutiae[0].type == 1 ? 2 : 1);
  }
  EXPECT_EQ(VamorWriteMinutiaRecord(half.get(), 9, bytes.data(), bytes.size(), &length),
            VAMOR_ERROR_BAD_FORMAT);
  // A record filled by the caller is checked before its frame is used.
  auto forged = NewRecord();
  std::memcpy(forged.get(), half.get(), sizeof(VamorFeatures));
  // The smallest int, written as a subtraction because 2147483648 does not fit an int literal.
  forged->imageHeight = -2147483647 - 1;
  EXPECT_EQ(
      VamorWriteMinutiaRecord(forged.get(), VAMOR_RECORD_XYT, bytes.data(), bytes.size(), &length),
      VAMOR_ERROR_BAD_IMAGE);
  // The height is restored before the resolution is spoiled, so the next refusal can only be due
  // to the resolution.
  forged->imageHeight = half->imageHeight;
  forged->dpi = 1 << 30;
  EXPECT_EQ(
      VamorWriteMinutiaRecord(forged.get(), VAMOR_RECORD_ISO, bytes.data(), bytes.size(), &length),
      VAMOR_ERROR_BAD_RESOLUTION);
  EXPECT_EQ(VamorReadMinutiaRecord(bytes.data(), 10, 0, &record), VAMOR_ERROR_BAD_RECORD);
  const unsigned char junk[3] = {1, 2, 3};
  EXPECT_EQ(VamorDecodeTemplate(junk, sizeof junk, f.get()), VAMOR_ERROR_BAD_TEMPLATE);
}

// Minutia records are written only from minutiae an extraction could hold,
// and xyt, whose rows count up from the bottom edge, only with an image
// height (a decoded template keeps none).
TEST(ExtractInterface, MinutiaRecordsRefuseWhatTheyCannotStateTruly) {
  const auto images = Images();
  ASSERT_FALSE(images.empty());
  const auto& im = images.front().image;
  auto f = NewRecord();
  ASSERT_GE(VamorExtract(nullptr, im.width, im.height, im.pixels.data(), 500, f.get()), -103);
  // At least one minutia is needed, as the cases below spoil the first entry.
  ASSERT_GT(f->minutiaCount, 0);
  auto decoded = NewRecord();
  ASSERT_EQ(VamorDecodeTemplate(f->templateBytes, f->templateLength, decoded.get()), VAMOR_OK);
  // 32 bytes for each possible minutia leave ample room, so a refusal below concerns the content
  // and not the buffer size.
  std::vector<unsigned char> bytes(VAMOR_MAX_MINUTIAE * 32);
  size_t length = 0;
  EXPECT_EQ(
      VamorWriteMinutiaRecord(decoded.get(), VAMOR_RECORD_XYT, bytes.data(), bytes.size(), &length),
      VAMOR_ERROR_BAD_IMAGE);
  EXPECT_EQ(
      VamorWriteMinutiaRecord(decoded.get(), VAMOR_RECORD_ISO, bytes.data(), bytes.size(), &length),
      VAMOR_OK);
  // Each function damages one field of a valid record. Several values are the first ones out of
  // range: one minutia more than the array holds, y = 65536 = 2^16, and direction 240, where valid
  // directions run from 0 to 239.
  struct Case {
    const char* what;
    void (*spoil)(VamorFeatures*);
  } cases[] = {
      {"count -1", [](VamorFeatures* g) { g->minutiaCount = -1; }},
      {"count 1025", [](VamorFeatures* g) { g->minutiaCount = VAMOR_MAX_MINUTIAE + 1; }},
      {"x -7", [](VamorFeatures* g) { g->minutiae[0].x = -7; }},
      {"y 65536", [](VamorFeatures* g) { g->minutiae[0].y = 65536; }},
      {"direction 240", [](VamorFeatures* g) { g->minutiae[0].direction = 240; }},
      {"direction INT_MAX", [](VamorFeatures* g) { g->minutiae[0].direction = 2147483647; }},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one fault from hiding the next.
    auto g = NewRecord();
    std::memcpy(g.get(), f.get(), sizeof(VamorFeatures));
    c.spoil(g.get());
    for (int format : {VAMOR_RECORD_ISO, VAMOR_RECORD_ANSI, VAMOR_RECORD_XYT}) {
      EXPECT_EQ(VamorWriteMinutiaRecord(g.get(), format, bytes.data(), bytes.size(), &length),
                VAMOR_ERROR_BAD_FEATURES)
          << c.what << ", format " << format;
    }
  }
  // A minutia the features can hold but whose coordinate is beyond the
  // binary records' 14 bits (a decoded template's frame is the 500 dpi
  // image): those records are refused as for an image too large, xyt is not.
  auto far = NewRecord();
  std::memcpy(far.get(), f.get(), sizeof(VamorFeatures));
  // Both widths are set to the same value so that the scale between them is 1 and x reaches the
  // writer unchanged; 20000 also keeps x inside the image. The limit is 2^14: 16383 is the last x
  // that fits, 16384 the first that does not.
  far->imageWidth = far->width = 20000;
  far->minutiae[0].x = 16384;
  for (int format : {VAMOR_RECORD_ISO, VAMOR_RECORD_ANSI}) {
    EXPECT_EQ(VamorWriteMinutiaRecord(far.get(), format, bytes.data(), bytes.size(), &length),
              VAMOR_ERROR_BAD_IMAGE)
        << format;
    far->minutiae[0].x = 16383;
    EXPECT_EQ(VamorWriteMinutiaRecord(far.get(), format, bytes.data(), bytes.size(), &length),
              VAMOR_OK)
        << format;
    // Restored for the next format and for the xyt call after the loop, which must see the large
    // coordinate.
    far->minutiae[0].x = 16384;
  }
  EXPECT_EQ(
      VamorWriteMinutiaRecord(far.get(), VAMOR_RECORD_XYT, bytes.data(), bytes.size(), &length),
      VAMOR_OK);
}

// A record compiled by a later version is larger: the library fills its own
// fields and not one byte past them.
// Extractions and their decoded templates compare alike; a print matches
// itself at 10000 and in either order; bad records are refused.
TEST(ExtractInterface, ComparesExtractionsAndTemplates) {
  std::vector<std::unique_ptr<VamorFeatures>> prints;
  for (const auto& entry : Images()) {
    auto f = NewRecord();
    const auto& im = entry.image;
    int r = VamorExtract(nullptr, im.width, im.height, im.pixels.data(), im.dpi, f.get());
    ASSERT_TRUE(r == 0 || r == VAMOR_NOT_PASSED) << entry.name;
    // Prints with fewer than 10 minutiae are left out, and the first four that remain are enough.
    // The record is moved, so f must not be used after this line.
    if (f->minutiaCount >= 10) prints.push_back(std::move(f));
    if (prints.size() == 4) break;
  }
  ASSERT_EQ(prints.size(), 4u);
  for (const auto& a : prints) {
    EXPECT_EQ(VamorCompare(a.get(), a.get()), 10000);
    auto decoded = NewRecord();
    ASSERT_EQ(VamorDecodeTemplate(a->templateBytes, a->templateLength, decoded.get()), VAMOR_OK);
    // The inner loop covers all 16 ordered pairs, a print with itself included. The decoded record
    // takes the place of the first print and must score the same, so the comparison may not depend
    // on anything the template drops, such as the image height.
    for (const auto& b : prints) {
      const int score = VamorCompare(a.get(), b.get());
      EXPECT_GE(score, 0);
      EXPECT_EQ(VamorCompare(b.get(), a.get()), score);
      EXPECT_EQ(VamorCompare(decoded.get(), b.get()), score);
    }
  }
  VamorFeatures* a = prints[0].get();
  EXPECT_EQ(VamorCompare(nullptr, a), VAMOR_ERROR_NULL_ARGUMENT);
  // One valid copy is spoiled field by field, and each fault is undone before the next, so each
  // error has a single cause. A count of zero has its own code; a count above the maximum is
  // reported as bad features.
  auto bad = NewRecord();
  std::memcpy(bad.get(), a, sizeof(VamorFeatures));
  bad->size = 16;
  EXPECT_EQ(VamorCompare(a, bad.get()), VAMOR_ERROR_BAD_RECORD_SIZE);
  bad->size = sizeof(VamorFeatures);
  bad->minutiaCount = 0;
  EXPECT_EQ(VamorCompare(bad.get(), a), VAMOR_ERROR_NO_MINUTIAE);
  bad->minutiaCount = VAMOR_MAX_MINUTIAE + 1;
  EXPECT_EQ(VamorCompare(bad.get(), a), VAMOR_ERROR_BAD_FEATURES);
  bad->minutiaCount = a->minutiaCount;
  bad->minutiae[0].direction = 240;
  EXPECT_EQ(VamorCompare(bad.get(), a), VAMOR_ERROR_BAD_FEATURES);
  // 0 is a valid direction, so the grid width is the only fault left for the last check.
  bad->minutiae[0].direction = 0;
  bad->gridCols = 129;
  EXPECT_EQ(VamorCompare(bad.get(), a), VAMOR_ERROR_BAD_FEATURES);
}

// The feedback in the words of each capture kind; bad arguments and a short
// buffer are refused without a partial line left behind.
TEST(ExtractInterface, CaptureFeedbackTakesTheWordsOfTheKind) {
  // A uniform grey has no ridges at all, so two problems are reported, matching the return value
  // 2: the empty image and the failed ridges.
  const std::vector<unsigned char> blank(300 * 300, 200);
  char text[4096];
  struct Case {
    int capture;
    const char* words;
  };
  for (const Case& c : {Case{VAMOR_CAPTURE_LIVE, "place a finger on the sensor"},
                        Case{VAMOR_CAPTURE_CARD, "check that the card lies on the scanner"},
                        Case{VAMOR_CAPTURE_LATENT, "there is no mark to measure"},
                        Case{VAMOR_CAPTURE_CONTACTLESS, "in view of the camera"}}) {
    ASSERT_EQ(
        VamorCaptureFeedback(nullptr, 300, 300, blank.data(), 500, c.capture, text, sizeof text),
        2);
    const std::string lines = text;
    EXPECT_EQ(lines.rfind("empty\t", 0), 0u) << lines;
    EXPECT_NE(lines.find(c.words), std::string::npos) << lines;
    EXPECT_NE(lines.find("failed\tThe ridges"), std::string::npos) << lines;
    // The word "sensor" must appear for the live capture and be absent for the other three kinds,
    // which catches wording shared by mistake.
    EXPECT_EQ(lines.find("sensor") != std::string::npos, c.capture == VAMOR_CAPTURE_LIVE);
    EXPECT_EQ(lines.back(), '\n');
  }
  // A clean print has nothing to change: no code and no line.
  for (const auto& image : Images()) {
    // Narrow images are skipped, and the loop ends after the first image that is wide enough.
    if (image.image.width < 100) continue;
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(VamorCaptureFeedback(nullptr, image.image.width, image.image.height,
                                   image.image.pixels.data(), image.image.dpi, VAMOR_CAPTURE_LIVE,
                                   text, sizeof text),
              0)
        << image.name;
    EXPECT_STREQ(text, "") << image.name;
    break;
  }
  char small[8];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(VamorCaptureFeedback(nullptr, 300, 300, blank.data(), 500, VAMOR_CAPTURE_LIVE, small,
                                 sizeof small),
            VAMOR_ERROR_BUFFER_TOO_SMALL);
  // Unlike VamorDescribeImageSize, which cuts its text to fit, a buffer too short for the feedback
  // is left with an empty string.
  EXPECT_STREQ(small, "");
  // The calls from here on break one argument each. Kinds 4 and -1 are refused, while 0 is a valid
  // kind and serves in the remaining calls.
  EXPECT_EQ(VamorCaptureFeedback(nullptr, 300, 300, blank.data(), 500, 4, text, sizeof text),
            VAMOR_ERROR_BAD_VALUE);
  EXPECT_EQ(VamorCaptureFeedback(nullptr, 300, 300, blank.data(), 500, -1, text, sizeof text),
            VAMOR_ERROR_BAD_VALUE);
  EXPECT_EQ(VamorCaptureFeedback(nullptr, 300, 300, nullptr, 500, 0, text, sizeof text),
            VAMOR_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(VamorCaptureFeedback(nullptr, 300, 300, blank.data(), 500, 0, nullptr, 10),
            VAMOR_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(VamorCaptureFeedback(nullptr, 300, 300, blank.data(), 40, 0, text, sizeof text),
            VAMOR_ERROR_BAD_RESOLUTION);
  EXPECT_EQ(VamorCaptureFeedback(nullptr, 8, 8, blank.data(), 500, 0, text, sizeof text),
            VAMOR_ERROR_BAD_IMAGE);
}

TEST(ExtractInterface, LargerRecordsAreFilledOnlyAsFarAsThisVersionKnows) {
  const auto images = Images();
  ASSERT_FALSE(images.empty());
  const auto& im = images.front().image;
  const size_t extra = 64;
  // The buffer stands for a record 64 bytes longer than the one known here, and its size field
  // says so. The call must accept the larger size, leave the field as the caller set it and keep
  // the 0x5A bytes of the tail.
  std::vector<unsigned char> storage(sizeof(VamorFeatures) + extra, 0x5A);
  auto* f = reinterpret_cast<VamorFeatures*>(storage.data());
  f->size = static_cast<unsigned int>(storage.size());
  ASSERT_GE(VamorExtract(nullptr, im.width, im.height, im.pixels.data(), 500, f), -103);
  EXPECT_EQ(f->size, storage.size());
  for (size_t i = sizeof(VamorFeatures); i < storage.size(); ++i) ASSERT_EQ(storage[i], 0x5A);
}

TEST(ExtractInterface, OneContextPerThreadGivesTheResultsOfALoop) {
  const auto images = Images();
  ASSERT_FALSE(images.empty());
  // The expected templates are made one after another, before a thread starts; the threads then
  // only read them.
  std::vector<std::vector<unsigned char>> expected;
  for (const auto& e : images) {
    auto f = NewRecord();
    VamorExtract(nullptr, e.image.width, e.image.height, e.image.pixels.data(), e.image.dpi,
                 f.get());
    expected.emplace_back(f->templateBytes, f->templateBytes + f->templateLength);
  }
  // One counter per thread, so no lock is needed; they are read after the joins.
  std::vector<int> mismatches(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads are already running.
    threads.emplace_back([&, t] {
      Context c(VamorCreateContext());
      // Steps of 2 from different starts make the threads overlap: 0 and 2 share the even images
      // from index 2 on, 1 and 3 the odd ones from index 3 on. The same image can thus be
      // extracted in two contexts at once.
      for (size_t i = t; i < images.size(); i += 2) {
        const auto& im = images[i].image;
        auto f = NewRecord();
        VamorExtract(c.get(), im.width, im.height, im.pixels.data(), im.dpi, f.get());
        if (std::vector<unsigned char>(f->templateBytes, f->templateBytes + f->templateLength) !=
            expected[i]) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int m : mismatches) EXPECT_EQ(m, 0);
}

}  // namespace
