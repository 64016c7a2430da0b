// What the commands share: the extraction settings given on the command
// line, the context made from them, and one extraction of a grey image with
// everything a command may print or draw.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "api/extract_context.h"
#include "api/image_analysis.h"
#include "batch/name_escaping.h"  // JsonString, for the commands that print JSON
#include "commands/option_table.h"
#include "decode_limits.h"
#include "grey_image.h"
#include "resolution_rule.h"

namespace vamor_tool {

constexpr int kDefaultDpi = kFallbackDpi;

struct ExtractionSettings {
  int dpi = 0;  // --dpi; 0 takes the file's resolution by the rule below
  FileDpiPolicy fileDpi = FileDpiPolicy::kPlausible;
  int defaultDpi = kDefaultDpi;  // for files without a usable resolution
  // --profile (code 1000) and --param codes, applied in this order; a
  // profile goes first so that single parameters refine it.
  std::vector<std::pair<int, int>> params;
  int capture = vamor::kCaptureLive;  // --capture: the words and advice of the feedback
};

// The settings of the extracting commands' options (--dpi, --default-dpi,
// --file-dpi, --profile, --param; see option_table.h), applied in the order
// given. A --param takes a parameter's code or its name (flowSmoothPasses=3).
// False with *error on a bad value or an unknown name.
bool SettingsFrom(const CommandLine& line, ExtractionSettings* settings, std::string* error);

struct ContextFree {
  void operator()(vamor::ExtractContext* c) const { vamor::FreeExtractContext(c); }
};
using ContextPtr = std::unique_ptr<vamor::ExtractContext, ContextFree>;

// A context with the settings applied after `first` (pairs applied before
// them, e.g. the quality settings). Null with *error when a setting is
// rejected or memory runs out.
ContextPtr MakeContext(const ExtractionSettings& settings,
                       const std::vector<std::pair<int, int>>& first, std::string* error);

// The settings' resolution rule (see resolution_rule.h).
ResolutionRule RuleOf(const ExtractionSettings& settings);
// The resolution `image` is processed at under the settings' rule.
Resolution ResolveDpi(const ExtractionSettings& settings, const GreyImage& image);

// Reads the one image a command works on under the settings' resolution rule,
// keeping its file bytes. A failure is reported as "vamor: FILE: cause" and a
// reader's warning as "vamor: FILE: warning: ..." on stderr; false on failure.
bool ReadCommandImage(const std::string& path, const ExtractionSettings& settings, GreyImage* image,
                      std::vector<uint8_t>* fileBytes);

// What an image is read for: the quality alone (`quality`), the full
// extraction (`extract`, `compare`, `identify`, `evaluate`, and `quality`
// with feedback), or a picture's extraction with the rasters it draws.
enum class ExtractionWork { kQuality, kFull, kPicture };

// The most an extraction of an image of width500 x height500 pixels at
// 500 dpi holds at once besides the image given, the library's blocks its
// thread takes included; for kPicture, what the rasters handed back and the
// thread's blocks hold while the picture is drawn (the drawing surfaces
// aside). Measured as peak resident growth per pixel of single runs, rounded
// up: 5 bytes a pixel for the quality alone, 11 for the full extraction, 12
// for a picture's, and 2 MiB besides.
uint64_t ExtractionPeakBytes(int64_t width500, int64_t height500, ExtractionWork work);

// The 500 dpi size of a width x height image at `dpi`, as the extraction
// resamples it; false when the extraction refuses the size.
bool SizeAt500Dpi(int64_t width, int64_t height, int dpi, int* width500, int* height500);

// Limits that reserve, with the decode of each image, what `*work`'s
// extraction of it will hold (DecodeLimits::workAfterDecode). `rule` and
// `work` must outlive the read.
DecodeLimits ExtractionLimits(const ResolutionRule* rule, const ExtractionWork* work);

// What a batch worker does once it is done with an image: gives back the
// image's share of the budget (DoneWithImage).
void EndOfImage(GreyImage* image);

// One analysis of the library (api/image_analysis.h) is the tool's record of
// an extraction: features, template, feedback, the rasters asked for.
using Extraction = vamor::Analysis;
using ExtractionRequest = vamor::AnalysisRequest;

// What the library may keep on a batch worker's thread between images.
constexpr uint64_t kThreadKeptBytes = uint64_t{8} << 20;

// Runs the analysis at `resolution`. False with *error (one line, no file
// name) when the image cannot be processed: resolution out of range, size
// out of range (naming the limit), out of memory. A failed pass (-103) is a
// result, not an error. The library keeps, on the thread that called it, up
// to what its last call used (33 MiB after an image of 2^23 pixels at
// 500 dpi) outside any budget; an image whose call would leave more than
// kThreadKeptBytes there is analysed on a thread of its own that ends with
// the call and takes those blocks with it, so that what idle and waiting
// workers keep stays within kThreadKeptBytes each.
bool RunExtraction(const GreyImage& image, const Resolution& resolution,
                   const vamor::ExtractContext* context, const ExtractionRequest& request,
                   Extraction* out, std::string* error);

}  // namespace vamor_tool
