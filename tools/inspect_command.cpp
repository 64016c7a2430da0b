// vamor inspect: a PNG picture of the features behind a score.
#include <getopt.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "checked_output.h"
#include "commands.h"
#include "extraction_run.h"
#include "image_reader.h"
#include "name_escaping.h"
#include "score_picture.h"

namespace vamor_tool {

void PrintInspectUsage(std::FILE* out) {
  std::fputs(
      "usage: vamor inspect [OPTIONS] IMAGE -o PICTURE.png\n"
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
      "options:\n"
      "  -o FILE                the PNG picture to write (required)\n"
      "      --scale N          picture pixels per image pixel, 1..8 (default: the\n"
      "                         longer side reaches 600 pixels)\n"
      "      --layers LIST      what to draw, comma-separated, of image, heat, flow,\n"
      "                         singular, minutiae (default: all)\n",
      out);
  std::fputs(kSettingOptionsHelp, out);
  std::fputs("  -h, --help             show this help\n", out);
}

namespace {

// The length check keeps size() - 4 from wrapping around on short names. Case is ignored, so
// "out.PNG" passes.
bool HasPngExtension(const std::string& path) {
  if (path.size() < 4) return false;
  std::string tail = path.substr(path.size() - 4);
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail == ".png";
}

}  // namespace

// Runs in three stages: options and settings are checked first, then the image is read and
// extracted, then the picture is written and a summary line printed. Mistakes in the arguments end
// in UsageError; a failure to read, extract or write prints its reason to stderr and returns 1.
int CommandInspect(int argc, char** argv) {
  // Values from 2000 up cannot collide with the short options, whose values are character codes
  // such as 'o' and 'h'.
  enum { kScale = 2000, kLayers };
  const std::vector<option> longOptions =
      LongOptions({{"scale", required_argument, nullptr, kScale},
                   {"layers", required_argument, nullptr, kLayers},
                   {"output", required_argument, nullptr, 'o'},
                   {"help", no_argument, nullptr, 'h'}});
  ExtractionSettings settings;
  std::string outPath, error;
  // Zero means no --scale was given. The option itself accepts only 1 to 8, so the two cases stay
  // distinct.
  int scale = 0;
  PictureLayers layers;
  // getopt_long keeps its position in this global, so it is set back to the first argument before
  // the scan.
  optind = 1;
  int opt;
  while ((opt = getopt_long(argc, argv, "o:h", longOptions.data(), nullptr)) != -1) {
    // Setting options are taken out before the switch, whose default case would reject them as
    // unknown.
    if (IsSettingOption(opt)) {
      if (!ParseSettingOption(opt, optarg, &settings, &error)) return UsageError("inspect", error);
      continue;
    }
    switch (opt) {
      case kScale:
        if (!ParseInt(optarg, &scale) || scale < 1 || scale > 8) {
          return UsageError("inspect",
                            std::string("bad --scale value '") + optarg + "' (want 1..8)");
        }
        break;
      case kLayers:
        if (!ParseLayers(optarg, &layers, &error)) return UsageError("inspect", error);
        break;
      case 'o':
        outPath = optarg;
        break;
      case 'h':
        PrintInspectUsage(stdout);
        return 0;
      default:
        return UsageError("inspect", "");
    }
  }
  // After the scan optind is the index of the first operand. For "-o out.png scan.pgm" argc is 4
  // and optind 3, so exactly one operand is left; a second image would make argc 5 and fail the
  // test.
  if (optind != argc - 1) return UsageError("inspect", "exactly one image expected");
  if (outPath.empty()) return UsageError("inspect", "-o PICTURE.png is required");
  if (!HasPngExtension(outPath)) {
    return UsageError("inspect", "the picture is written as PNG: give -o a name ending in .png");
  }
  // Made before the image is read, so settings it rejects are reported as a usage error without
  // touching the file.
  ContextPtr context = MakeContext(settings, {}, &error);
  if (!context) return UsageError("inspect", error);

  const std::string path = argv[optind];
  GreyImage image;
  // A named variable because DecodeLimits is given its address, which has to stay valid throughout
  // the read.
  const ResolutionRule rule = RuleOf(settings);
  std::vector<uint8_t> fileBytes;
  if (!ReadImageFile(path, &image, &error, &fileBytes, DecodeLimits{&rule})) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(path).c_str(), error.c_str());
    return 1;
  }
  // A warning does not stop the command: the image was decoded, and the picture is still drawn.
  if (!image.warning.empty()) {
    std::fprintf(stderr, "vamor: %s: warning: %s\n", EscapedName(path).c_str(),
                 image.warning.c_str());
  }
  ExtractionRequest request;
  request.feedback = true;
  Extraction e;
  if (!RunExtraction(image, ResolveDpi(settings, image), context.get(), request, &e, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(path).c_str(), error.c_str());
    return 1;
  }
  // Has to wait until here, since the default depends on the size of the extraction, which is
  // known only after it has run.
  if (scale == 0) scale = DefaultPictureScale(e.width, e.height);
  PictureLabels labels;
  labels.layers = layers;
  // The title is the file name without its directories: "scans/a.pgm" becomes "a.pgm", and a path
  // without a slash is used whole.
  const size_t slash = path.find_last_of('/');
  labels.title = slash == std::string::npos ? path : path.substr(slash + 1);
  // The callback draws into the name it is handed, not into outPath, and passes its reason for a
  // failure back through why.
  const bool written = ReplaceFile(
      outPath, {path},
      [&](const std::string& temp, std::string* why) {
        return WriteInspectPicture(e, labels, scale, temp, why);
      },
      &error);
  // Called before the result is looked at, so that it runs after a failed write as well.
  ReleaseDrawingCaches();
  if (!written) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(outPath).c_str(), error.c_str());
    return 1;
  }
  // Kept in a variable because the count also picks the plural: 1 gives "1 singular point", 0
  // gives "0 singular points".
  const int singular = e.features->singularCount;
  std::printf("%s: quality %d, foreground %d%%, disorder %d, %d minutiae, %d singular point%s\n",
              EscapedName(outPath).c_str(), e.features->quality, e.dumps.foregroundPercent,
              e.dumps.disorderScore, e.features->minutiaCount, singular, singular == 1 ? "" : "s");
  // The exit status is what FinishStdout returns, so the summary line just printed has a say in
  // it.
  return FinishStdout(0);
}

}  // namespace vamor_tool
