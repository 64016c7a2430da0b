// vamor inspect: a PNG picture of the features behind a score.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "batch/name_escaping.h"
#include "commands/commands.h"
#include "commands/extraction_run.h"
#include "commands/feedback_text.h"
#include "commands/option_table.h"
#include "image_reader.h"
#include "output/checked_output.h"
#include "output/output_files.h"
#include "pictures/picture_batch.h"
#include "pictures/score_picture.h"

namespace vamor_tool {

// Turns one inspect command line into either a batch of pictures or a single one. Both ways share
// the option parsing and the settings, then part on the operands and the sheet option. The batch
// side checks its output names and the settings, then leaves the rest to InspectBatch. The single
// side claims its output, reads the image, runs the extraction, draws from the result and ends
// with a one-line report on stdout.
void PrintInspectUsage(std::FILE* out) {
  std::fputs(
      "usage: vamor inspect [OPTIONS] IMAGE -o PICTURE.png\n"
      "       vamor inspect [OPTIONS] PATH... [-o FOLDER] [--sheet SHEET.png]\n"
      "\n"
      "Draws the image at 500 dpi with what its score rests on: the background\n"
      "tinted blue, the disorder of every foreground pixel as a heat map (green\n"
      "clear, yellow at the pass limit 120, red at 196 and above), the ridge flow\n"
      "as short dark lines (dimmed on the background), cores (magenta rings) and\n"
      "deltas (cyan triangles), ridge endings (red circles) and bifurcations\n"
      "(green squares) with direction ticks, and a caption that works the quality\n"
      "out of the foreground percentage and the disorder, a legend and what the\n"
      "operator can change about the capture.\n"
      "\n"
      "Given several images or folders (searched for images, subfolders included),\n"
      "it draws them in parallel, one picture per image into FOLDER named after the\n"
      "image, and with --sheet a contact sheet of thumbnails sorted from the lowest\n"
      "quality up, with the score and the feedback under each.\n"
      "\n",
      out);
  std::fputs(OptionHelp(kInspectCommand).c_str(), out);
}

namespace {

// Compares the last four bytes without regard to case, so "a.PNG" passes and a path under four
// bytes fails. The cast to unsigned char matters because tolower is undefined for the negative
// values a plain char can hold.
bool HasPngExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".png";
}

}  // namespace

// Returns the exit status: the parser's own when it ends the run, 1 when claiming, extracting or
// writing the single picture fails. Bad arguments leave through UsageError before an image is read
// or an output claimed.
int CommandInspect(int argc, char** argv) {
  CommandLine line;
  const int status = ParseCommandLine(kInspectCommand, argc, argv, PrintInspectUsage, &line);
  if (status >= 0) return status;
  ExtractionSettings settings;
  std::string error;
  if (!SettingsFrom(line, &settings, &error)) return UsageError("inspect", error);
  PictureLayers layers;
  if (line.Has(OptionId::kLayers) &&
      !ParseLayers(line.Text(OptionId::kLayers, "").c_str(), &layers, &error)) {
    return UsageError("inspect", error);
  }
  const std::string outPath = line.Text(OptionId::kPictureOutput, "");
  // 0 means no scale was given: a single picture replaces it once the extraction's size is known,
  // a batch passes it on as it is.
  int scale = line.Number(OptionId::kScale, 0);
  InspectBatchOptions batch;
  batch.sheetPath = line.Text(OptionId::kSheet, "");
  batch.sheetColumns = line.Number(OptionId::kSheetColumns, batch.sheetColumns);
  // hardware_concurrency may return 0 when the count is unknown; the max keeps the default at one
  // job or more.
  batch.jobs = line.Number(OptionId::kJobs,
                           static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  const int progress = line.Switch(OptionId::kProgress, OptionId::kNoProgress);
  if (line.operands.empty()) return UsageError("inspect", "no image given");
  // Several images, a folder or a sheet: one picture per image into a folder.
  const std::vector<std::string>& paths = line.operands;
  // With an error_code is_directory does not throw: a path that cannot be examined counts as no
  // folder and, without a sheet, takes the single-image way.
  std::error_code ec;
  if (paths.size() > 1 || std::filesystem::is_directory(paths[0], ec) || !batch.sheetPath.empty()) {
    if (outPath.empty() && batch.sheetPath.empty()) {
      return UsageError("inspect", "-o FOLDER or --sheet SHEET.png is required");
    }
    if (!outPath.empty() && HasPngExtension(outPath)) {
      return UsageError("inspect", "with several images -o names a folder for the pictures");
    }
    if (!batch.sheetPath.empty() && !HasPngExtension(batch.sheetPath)) {
      return UsageError("inspect",
                        "the sheet is written as PNG: give --sheet a name ending in .png");
    }
    // This context only tests the settings, so bad ones end as a usage error before the inputs are
    // expanded; InspectBatch is given the settings, not the context.
    ContextPtr check = MakeContext(settings, {}, &error);
    if (!check) return UsageError("inspect", error);
    batch.outDir = outPath;
    batch.scale = scale;
    batch.layers = layers;
    const bool stderrTerminal = isatty(STDERR_FILENO) == 1;
    // Without either switch progress is -1 and the terminal decides; 1 or 0 overrides it.
    batch.progress = progress < 0 ? stderrTerminal : progress == 1;
    batch.progressNow = !stderrTerminal;
    return FinishStdout(InspectBatch(ExpandInputs(paths), settings, batch));
  }
  if (outPath.empty()) return UsageError("inspect", "-o PICTURE.png is required");
  if (!HasPngExtension(outPath)) {
    return UsageError("inspect", "the picture is written as PNG: give -o a name ending in .png");
  }
  ContextPtr context = MakeContext(settings, {}, &error);
  if (!context) return UsageError("inspect", error);

  const std::string path = paths[0];
  RunOutputs outputs;
  outputs.AddInput(path);
  OutputFile picture;
  // Claimed before the image is read, so an output that cannot be had costs no decoding or
  // extraction.
  if (!outputs.ClaimFile(outPath, "the -o picture", &picture, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(outPath).c_str(), error.c_str());
    return 1;
  }
  GreyImage image;
  std::vector<uint8_t> fileBytes;
  if (!ReadCommandImage(path, settings, &image, &fileBytes)) return 1;
  Extraction e;
  if (!RunExtraction(image, ResolveDpi(settings, image), context.get(),
                     PictureRequest(settings.capture), &e, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(path).c_str(), error.c_str());
    return 1;
  }
  // The picture is drawn from the extraction's rasters; the decoded image
  // gives its share of the budget back before the drawing takes its own.
  image = GreyImage();
  // The size must come from the extraction, as the image has just been emptied.
  if (scale == 0) scale = DefaultPictureScale(e.width, e.height);
  PictureLabels labels;
  labels.layers = layers;
  // The title is the part after the last slash: "scans/a.png" gives "a.png", and a path without a
  // slash is used whole.
  const size_t slash = path.find_last_of('/');
  labels.title = DisplayName(slash == std::string::npos ? path : path.substr(slash + 1));
  const bool written = outputs.Write(
      picture,
      [&](OutputSink* sink, std::string* why) {
        return WriteInspectPicture(e, labels, scale, sink, why);
      },
      &error);
  // Stands before the check of the result so that a failed write releases the caches too.
  ReleaseDrawingCaches();
  if (!written) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(outPath).c_str(), error.c_str());
    return 1;
  }
  const int singular = e.features->singularCount;
  const std::string words = FeedbackWords(e.feedback, ", ");
  // Reached only once the picture is written. With no feedback words both last arguments are empty
  // and the line ends after the singular points.
  std::printf(
      "%s: quality %d, foreground %d%%, disorder %d, %d minutiae, %d singular point%s%s%s\n",
      EscapedName(outPath).c_str(), e.features->quality, e.foregroundPercent, e.disorderScore,
      e.features->minutiaCount, singular, singular == 1 ? "" : "s",
      words.empty() ? "" : ", feedback: ", words.c_str());
  return FinishStdout(0);
}

}  // namespace vamor_tool
