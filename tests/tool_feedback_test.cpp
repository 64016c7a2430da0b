// The capture feedback in every output of the tool, the stage dumps of
// extract, and inspect over many images with its contact sheet.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/extraction_run.h"
#include "image_reader.h"
#include "output/stage_dumps.h"
#include "pictures/contact_sheet.h"
#include "pictures/picture_batch.h"
#include "tool_test_support.h"

namespace {

using tool_test::RunTool;
using tool_test::ScratchDir;
using tool_test::ToolRun;

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Writes a binary PGM of one grey value. Maxval is 255, so each pixel takes one byte and the
// raster is width * height copies of grey. Such an image has no ridges, which is what the tests
// here need to provoke the "empty" feedback.
void WritePgm(const std::string& path, int width, int height, uint8_t grey) {
  std::string bytes = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  bytes.append(static_cast<size_t>(width) * height, static_cast<char>(grey));
  tool_test::WriteBytes(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

// Reads the size from the PNG header through libpng's simplified API, without decoding pixels. A
// missing or invalid file gives false and leaves width and height as they were.
bool PngSize(const std::string& path, int* width, int* height) {
  png_image image{};
  // libpng refuses a png_image whose version is not set, so this must come before the read begins.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  // Finishing a read would release libpng's state. This read stops after the header, so the state
  // has to be freed by hand.
  png_image_free(&image);
  return true;
}

// Runs the same two files through three output formats by replacing args[1] and nothing else. The
// blank image comes first and the clean print second, so each output can be checked by position.
TEST(ToolFeedback, EveryQualityFormatCarriesTheCodes) {
  ScratchDir dir;
  WritePgm(dir / "blank.pgm", 300, 300, 200);
  // 388 x 374, a clean print: no feedback.
  const std::string clean = tool_test::SampleImages().at(2);
  const std::vector<std::string> files = {dir / "blank.pgm", clean};

  std::vector<std::string> args = {"quality", "--csv", "--no-summary"};
  // The files go after the options, which keeps the format option at index 1 for the later runs.
  args.insert(args.end(), files.begin(), files.end());
  const ToolRun csv = RunTool(args);
  ASSERT_EQ(csv.status, 0) << csv.err;
  const auto lines = tool_test::Lines(csv.out);
  // One header line and one line per file.
  ASSERT_EQ(lines.size(), 3u);
  const std::vector<std::string> names = tool_test::SplitCsv(lines[0]);
  // If the header lacks the name, std::find returns end and column equals names.size(). The
  // assertion below stops the test before that index is used.
  const size_t column = std::find(names.begin(), names.end(), "feedback") - names.begin();
  ASSERT_LT(column, names.size()) << lines[0];
  const std::vector<std::string> blank = tool_test::SplitCsv(lines[1]);
  const std::vector<std::string> print = tool_test::SplitCsv(lines[2]);
  // A row as long as the header makes blank[column] and print[column] valid, and shows that a
  // value did not add or lose a field.
  ASSERT_EQ(blank.size(), names.size()) << lines[1];
  ASSERT_EQ(print.size(), names.size()) << lines[2];
  EXPECT_EQ(blank[column], "empty;failed") << lines[1];
  EXPECT_EQ(print[column], "") << lines[2];

  args[1] = "--jsonl";
  const ToolRun jsonl = RunTool(args);
  ASSERT_EQ(jsonl.status, 0) << jsonl.err;
  const auto records = tool_test::Lines(jsonl.out);
  ASSERT_EQ(records.size(), 2u);
  // The match ends in "}," and not "}]", so a further entry must follow "empty" in the array.
  EXPECT_TRUE(Contains(records[0],
                       "\"feedback\":[{\"code\":\"empty\",\"message\":\"The image is "
                       "empty or uniform: place a finger on the sensor.\"},"))
      << records[0];
  // An image without feedback still carries the key, with an empty array.
  EXPECT_TRUE(Contains(records[1], "\"feedback\":[]")) << records[1];

  args[1] = "--table";
  const ToolRun table = RunTool(args);
  ASSERT_EQ(table.status, 0) << table.err;
  const auto rows = tool_test::Lines(table.out);
  // Header and two image rows are required; further lines are tolerated.
  ASSERT_GE(rows.size(), 3u);
  EXPECT_TRUE(Contains(rows[0], "FEEDBACK"));
  EXPECT_TRUE(Contains(rows[1], "  empty;failed")) << rows[1];
  EXPECT_TRUE(Contains(rows[2], "  ok")) << rows[2];
}

TEST(ToolFeedback, ExtractJsonListsTheCodesWithTheirDetail) {
  ScratchDir dir;
  // A 500 dpi print declared at 250 dpi is drawn at twice its size: the
  // ridge spacing gives the resolution away.
  const std::string sample = tool_test::SampleImages().at(4);
  const ToolRun run = RunTool({"extract", "--json", "--dpi", "250", sample});
  ASSERT_EQ(run.status, 0) << run.err;
  // The match stops before the number, so the suggested resolution itself is not pinned.
  EXPECT_TRUE(Contains(run.out, "{\"code\":\"dpi\",\"suggestedDpi\":")) << run.out.substr(0, 400);
  EXPECT_TRUE(Contains(run.out, "ridge spacing suggests about "));
}

// --capture chooses the words; a failed extraction names what limits it in
// every kind, and a kind outside the list is a usage error.
TEST(ToolFeedback, TheCaptureKindChoosesTheWords) {
  ScratchDir dir;
  WritePgm(dir / "blank.pgm", 300, 300, 200);
  struct Case {
    const char* kind;
    const char* words;
  };
  // The same blank image is extracted under each kind, so a difference in the words can come only
  // from --capture.
  for (const Case& c : std::vector<Case>{{"live", "place a finger on the sensor"},
                                         {"card", "check that the card lies on the scanner"},
                                         {"latent", "there is no mark to measure"},
                                         {"contactless", "in view of the camera"}}) {
    const ToolRun run = RunTool({"extract", "--json", "--capture", c.kind, dir / "blank.pgm"});
    // An extraction that finds nothing usable still exits with 0; the failure is reported in the
    // JSON.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(Contains(run.out, c.words)) << c.kind << ": " << run.out.substr(0, 600);
    EXPECT_TRUE(Contains(run.out, "{\"code\":\"failed\",\"limit\":\"empty\""))
        << c.kind << ": " << run.out.substr(0, 600);
    // Comparing two booleans checks both directions: "sensor" must appear for "live" and must be
    // absent for the other three kinds.
    EXPECT_EQ(Contains(run.out, "sensor"), std::string(c.kind) == "live") << c.kind;
  }
  const ToolRun bad = RunTool({"quality", "--capture", "ink", dir / "blank.pgm"});
  // Status 2 marks a usage error, unlike the 1 that other tests here expect when a file or folder
  // cannot be used.
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(Contains(bad.err, "bad --capture value 'ink'")) << bad.err;
}

// Dumps the stages through the tool, then repeats the extraction in process and compares the two
// raster by raster. This needs the extraction to be deterministic, and 500 dpi with "default" to
// match what the command uses when given no options.
TEST(ToolFeedback, DumpHoldsEveryRasterTheDriverMade) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(2);
  const ToolRun run = RunTool({"extract", "--dump", dir / "stages", sample});
  ASSERT_EQ(run.status, 0) << run.err;

  vamor_tool::GreyImage image;
  std::string error;
  ASSERT_TRUE(vamor_tool::ReadImageFile(sample, &image, &error)) << error;
  vamor_tool::ContextPtr context = vamor_tool::MakeContext({}, {}, &error);
  vamor_tool::Extraction e;
  ASSERT_TRUE(vamor_tool::RunExtraction(image, {500, "default"}, context.get(),
                                        vamor_tool::StageDumpsRequest(true), &e, &error));
  const std::vector<vamor_tool::StageRaster> rasters = vamor_tool::StageRasters(e);
  // The checks below use fixed positions 3, 4 and 6, so a changed count must stop the test here.
  ASSERT_EQ(rasters.size(), 7u);
  const std::vector<uint8_t> indexBytes = tool_test::ReadBytes(dir / "stages/index.json");
  const std::string index(indexBytes.begin(), indexBytes.end());
  for (const auto& r : rasters) {
    SCOPED_TRACE(r.name);
    vamor_tool::GreyImage dumped;
    ASSERT_TRUE(vamor_tool::ReadImageFile(dir / (std::string("stages/") + r.name + ".pgm"), &dumped,
                                          &error))
        << error;
    EXPECT_EQ(dumped.width, e.width);
    // Equal widths and equal pixel arrays leave no room for a different height.
    EXPECT_EQ(dumped.pixels, r.pixels);
    EXPECT_TRUE(Contains(index, std::string("\"file\":\"") + r.name + ".pgm\""));
  }
  // The dumps are the extraction's own rasters, not copies made after it.
  EXPECT_EQ(rasters[3].pixels, e.disorderMap);
  EXPECT_EQ(rasters[6].pixels, e.skeleton);
  // Raster 4 is white exactly where bit 128 of the mask is clear: a mask value of 127 must give
  // 255, and 128 must give something else. ASSERT ends the test at the first wrong pixel instead
  // of printing one message for each.
  for (size_t i = 0; i < e.foregroundMask.size(); ++i) {
    ASSERT_EQ(rasters[4].pixels[i] == 255, (e.foregroundMask[i] & 128) == 0) << i;
  }

  // A regular file stands where the folder should be. The command line itself is well formed, so
  // the status is 1 and not 2.
  tool_test::WriteBytes(dir / "file", {1});
  const ToolRun onFile = RunTool({"extract", "--dump", dir / "file", sample});
  EXPECT_EQ(onFile.status, 1);
  EXPECT_TRUE(Contains(onFile.err, "not a folder")) << onFile.err;
}

// Names drop the folder and the extension, so inputs from different places can clash. A repeated
// name gets a number from 2 up, and the result must itself be free: in the second case x-2 was
// already given to b/x.png, so x-2.pgm becomes x-2-2.png. Paths without a usable stem, such as
// ".pgm" and "..", fall back to "image".
TEST(ToolFeedback, PictureNamesStayUniqueInsideTheFolder) {
  const struct {
    std::vector<std::string> inputs;
    std::vector<std::string> names;
  } cases[] = {
      {{"a/x.pgm", "b/x.png", "c/x.tif"}, {"x.png", "x-2.png", "x-3.png"}},
      {{"a/x.pgm", "b/x.png", "x-2.pgm"}, {"x.png", "x-2.png", "x-2-2.png"}},
      {{"d/.pgm", "noext", "e/.."}, {"image.png", "noext.png", "image-2.png"}},
  };
  for (const auto& c : cases) {
    std::vector<vamor_tool::BatchInput> inputs;
    for (const std::string& path : c.inputs) inputs.push_back({path, ""});
    EXPECT_EQ(vamor_tool::PictureNames(inputs), c.names);
  }
}

TEST(ToolFeedback, InspectDrawsAFolderAndASheetSortedByScore) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "in/sub");
  const std::vector<std::string> samples = tool_test::SampleImages();
  // Both copies are called print.pgm, in different folders, so the second picture must be renamed
  // to print-2.png.
  std::filesystem::copy_file(samples.at(2), dir / "in/print.pgm");
  std::filesystem::copy_file(samples.at(4), dir / "in/sub/print.pgm");
  // The signature alone: enough to be taken for a PGM, but with no size to read.
  tool_test::WriteBytes(dir / "in/broken.pgm", {'P', '5'});
  const ToolRun run =
      RunTool({"inspect", "-j", "3", "--no-progress", dir / "in", "-o", dir / "pictures", "--sheet",
               dir / "sheet.png", "--sheet-columns", "2"});
  EXPECT_EQ(run.status, 1) << run.err;  // the broken file
  EXPECT_TRUE(Contains(run.err, "broken.pgm")) << run.err;
  int width = 0, height = 0;
  EXPECT_TRUE(PngSize(dir / "pictures/print.png", &width, &height));
  EXPECT_TRUE(PngSize(dir / "pictures/print-2.png", &width, &height));
  EXPECT_FALSE(std::filesystem::exists(dir / "pictures/broken.png"));
  ASSERT_TRUE(PngSize(dir / "sheet.png", &width, &height));
  EXPECT_EQ(width, 2 * (vamor_tool::kSheetThumbnail + 16));  // two columns
  // Three images in two columns fill two rows, so the broken file still counts on the sheet
  // although it has no picture of its own.
  EXPECT_GT(height, 2 * vamor_tool::kSheetThumbnail);        // two rows for three images
  // One line per image in input order, then the sheet.
  const auto lines = tool_test::Lines(run.out);
  // Two pictures and the sheet; the broken file is named on the error stream and gets no line
  // here.
  ASSERT_EQ(lines.size(), 3u) << run.out;
  // The scores are pinned to the samples, so a change in scoring or in the sample list shows up
  // here.
  EXPECT_TRUE(Contains(lines[0], "pictures/print.png: quality 44")) << lines[0];
  EXPECT_TRUE(Contains(lines[1], "pictures/print-2.png: quality 87")) << lines[1];
  EXPECT_TRUE(Contains(lines[2], "sheet.png: contact sheet of 3 images"));

  // Each command line breaks one rule of inspect over a folder and must end as a usage error whose
  // text names that rule.
  const struct {
    std::vector<std::string> args;
    const char* message;
  } misuse[] = {
      {{"inspect", dir / "in", "-o", dir / "x.png"}, "-o names a folder"},
      {{"inspect", dir / "in"}, "-o FOLDER or --sheet"},
      {{"inspect", dir / "in", "--sheet", dir / "sheet.jpg"}, "ending in .png"},
      {{"inspect", dir / "in", "--sheet", dir / "s.png", "--sheet-columns", "0"}, "1..40"},
  };
  for (const auto& m : misuse) {
    const ToolRun bad = RunTool(m.args);
    EXPECT_EQ(bad.status, 2) << m.message;
    EXPECT_TRUE(Contains(bad.err, m.message)) << bad.err;
  }
}

}  // namespace
