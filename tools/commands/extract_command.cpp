// vamor extract: the template of one image, its features as JSON, and the
// intermediate ridge images.
#include <cstdio>
#include <string>
#include <vector>

#include "batch/name_escaping.h"
#include "commands/commands.h"
#include "commands/extraction_run.h"
#include "commands/feedback_text.h"
#include "commands/option_table.h"
#include "commands/process_heap.h"
#include "image_reader.h"
#include "output/checked_output.h"
#include "output/minutia_record_output.h"
#include "output/output_files.h"
#include "output/stage_dumps.h"

namespace vamor_tool {

// Extracts the features of one fingerprint image and writes what was asked for: a template or
// record file, the ridge images as PGM, stage dumps, and a summary as JSON or one line of text.
// CommandExtract settles the options and claims each output before it reads the image, then builds
// one ExtractionRequest so that RunExtraction delivers the intermediate images those outputs need.
// Files are written before anything goes to stdout, so a summary appears only when they have all
// been written. Each failure ends the command at once.
void PrintExtractUsage(std::FILE* out) {
  std::fputs(
      "usage: vamor extract [OPTIONS] IMAGE\n"
      "\n"
      "Extracts the features of one fingerprint image and packs its template.\n"
      "\n",
      out);
  std::fputs(OptionHelp(kExtractCommand).c_str(), out);
  std::fputs(
      "\n"
      "Without --json one line is printed: file, result, quality, minutiae, singular\n"
      "points, template length and the resolution used.\n",
      out);
}

namespace {

// Prints two sizes: `image` has the pixels of the file, `e` those after resampling to 500 dpi. For
// a file of 1000 dpi toFilePixels is 1000 / 500 = 2, so a minutia at x 120 lies at file pixel 240.
void PrintJson(const std::string& path, const GreyImage& image, const Extraction& e) {
  const vamor::FeatureSet& fs = *e.features;
  std::printf("{\"file\":%s", JsonString(path).c_str());
  std::printf(",\"width\":%d,\"height\":%d,\"dpi\":%d,\"dpiSource\":\"%s\"", image.width,
              image.height, e.resolution.dpi, e.resolution.source);
  // Every coordinate below is a pixel of the image resampled to 500 dpi;
  // times toFilePixels it is a pixel of the file.
  std::printf(",\"coordinates\":{\"dpi\":500,\"width\":%d,\"height\":%d,\"toFilePixels\":%.6g}",
              e.width, e.height, e.resolution.dpi / 500.0);
  std::printf(",\"result\":%d,\"passed\":%s,\"quality\":%d", e.result,
              e.result != vamor::kResultNotPassed ? "true" : "false", fs.quality);
  std::printf(",\"disorderScore\":%d,\"foregroundPercent\":%d", e.disorderScore,
              e.foregroundPercent);
  std::printf(",\"feedback\":%s", FeedbackJson(e.feedback).c_str());
  std::printf(",\"minutiae\":[");
  // The minutia arrays run in parallel: index i in each of the five describes the same minutia,
  // and only the first minutiaCount entries are read.
  for (int i = 0; i < fs.minutiaCount; ++i) {
    std::printf("%s{\"x\":%d,\"y\":%d,\"direction\":%d,\"type\":%d,\"spread\":%d}", i ? "," : "",
                fs.minutiaX[i], fs.minutiaY[i], fs.minutiaDir[i], fs.minutiaType[i],
                fs.minutiaSpread[i]);
  }
  std::printf("],\"singularPoints\":[");
  for (int i = 0; i < fs.singularCount; ++i) {
    std::printf("%s{\"x\":%d,\"y\":%d,\"direction\":%d,\"type\":%d}", i ? "," : "", fs.singularX[i],
                fs.singularY[i], fs.singularDir[i], fs.singularType[i]);
  }
  std::printf("],\"gridCols\":%d,\"gridRows\":%d,\"template\":\"", fs.grid.cols, fs.grid.rows);
  // Two digits per byte, with a leading zero where needed (10 prints as "0a"), keep the byte
  // boundaries readable; the text can be given to 'vamor decode --hex' as it stands.
  for (uint8_t byte : e.templateBytes) std::printf("%02x", byte);
  std::printf("\"}\n");
}

}  // namespace

int CommandExtract(int argc, char** argv) {
  CommandLine line;
  const int status = ParseCommandLine(kExtractCommand, argc, argv, PrintExtractUsage, &line);
  if (status >= 0) return status;
  ExtractionSettings settings;
  std::string error;
  if (!SettingsFrom(line, &settings, &error)) return UsageError("extract", error);
  const bool json = line.Has(OptionId::kJson);
  int format = 0;
  if (line.Has(OptionId::kRecordFormat)) {
    format = OutputFormatCode(line.Text(OptionId::kRecordFormat, "").c_str());
    if (format < 0) return UsageError("extract", "--format is template, iso, ansi or xyt");
  }
  const std::string outPath = line.Text(OptionId::kTemplateOutput, "");
  const std::string binaryPath = line.Text(OptionId::kDumpBinary, "");
  const std::string skeletonPath = line.Text(OptionId::kDumpSkeleton, "");
  const std::string dumpDir = line.Text(OptionId::kDump, "");
  if (line.operands.size() != 1) return UsageError("extract", "exactly one image expected");
  // Made before any output is claimed, so settings that do not hold together end as a usage error
  // with no file touched.
  ContextPtr context = MakeContext(settings, {}, &error);
  if (!context) return UsageError("extract", error);

  // Every output is claimed before any work, the folder first (it is made
  // when absent): none may be the image read or name the file of another.
  const std::string path = line.operands[0];
  RunOutputs outputs;
  outputs.AddInput(path);
  struct Output {
    // A reference, not a copy: it points at the path strings above, which must outlive the `named`
    // list.
    const std::string& path;
    const char* what;
    OutputFile file;
  };
  // The order here must match that of `contents` further down, since the two are paired by index.
  std::vector<Output> named = {{outPath, "the -o output", {}},
                               {binaryPath, "the --dump-binary output", {}},
                               {skeletonPath, "the --dump-skeleton output", {}}};
  std::vector<OutputFile> dumps;
  if (!dumpDir.empty() && !ClaimStageDumps(&outputs, dumpDir, &dumps, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(dumpDir).c_str(), error.c_str());
    return 1;
  }
  // Taken by reference so that the claim lands in the list itself, where the writing loop later
  // finds it.
  for (Output& out : named) {
    if (!out.path.empty() && !outputs.ClaimFile(out.path, out.what, &out.file, &error)) {
      std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(out.path).c_str(), error.c_str());
      return 1;
    }
  }

  // One image on this thread: its memory is taken in large steps.
  KeepFreedMemory();
  BackHeapWithLargePages();
  GreyImage image;
  std::vector<uint8_t> fileBytes;
  if (!ReadCommandImage(path, settings, &image, &fileBytes)) return 1;
  ExtractionRequest request = StageDumpsRequest(!dumpDir.empty());
  // Or-ed rather than assigned: the stage dumps may already have asked for this image, and a
  // missing --dump-binary must not take that back.
  request.binaryImage = request.binaryImage || !binaryPath.empty();
  request.skeleton = request.skeleton || !skeletonPath.empty();
  // Records are asked for as a bit mask, one bit per format code: code 2 gives 1 << 2 = 4. Code 0,
  // the default, asks for no record.
  if (format > 0) request.records = 1u << format;
  request.capture = settings.capture;
  Extraction e;
  if (!RunExtraction(image, ResolveDpi(settings, image), context.get(), request, &e, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(path).c_str(), error.c_str());
    return 1;
  }
  // Each output is complete or absent.
  auto pgm = [&](const std::vector<uint8_t>& pixels) {
    // The header must carry the size of the resampled image, which the pixels belong to, not that
    // of the file. For 300 by 400 it reads "P5", "300 400", "255", followed by one byte per pixel.
    std::string bytes =
        "P5\n" + std::to_string(e.width) + " " + std::to_string(e.height) + "\n255\n";
    return bytes.append(pixels.begin(), pixels.end());
  };
  // Stays empty without -o, which does no harm because the writing loop skips outputs that have no
  // path.
  std::string record;
  if (!outPath.empty()) {
    std::vector<uint8_t> bytes;
    if (!OutputBytes(format, e, &bytes, &error)) {
      std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(path).c_str(), error.c_str());
      return 1;
    }
    record.assign(bytes.begin(), bytes.end());
  }
  // pgm runs only for a path that was given, since only then did this command make sure that the
  // pixels were requested.
  const std::string contents[] = {record, binaryPath.empty() ? "" : pgm(e.binaryImage),
                                  skeletonPath.empty() ? "" : pgm(e.skeleton)};
  for (size_t i = 0; i < named.size(); ++i) {
    if (named[i].path.empty()) continue;
    if (!outputs.WriteText(named[i].file, contents[i], &error)) {
      std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(named[i].path).c_str(), error.c_str());
      return 1;
    }
  }
  if (!dumpDir.empty() && !WriteStageDumps(&outputs, dumps, path, e, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(dumpDir).c_str(), error.c_str());
    return 1;
  }
  if (json) {
    PrintJson(path, image, e);
  } else {
    std::printf(
        "%s\tresult %d\tquality %d\tminutiae %d\tsingular %d\ttemplate %zu bytes\tdpi %d (%s)\n",
        EscapedName(path).c_str(), e.result, e.features->quality, e.features->minutiaCount,
        e.features->singularCount, e.templateBytes.size(), e.resolution.dpi, e.resolution.source);
  }
  return FinishStdout(0);
}

}  // namespace vamor_tool
