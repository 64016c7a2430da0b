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

// One analysis of the library (api/image_analysis.h) is the tool's record of
// an extraction: features, template, feedback, the rasters asked for.
using Extraction = vamor::Analysis;
using ExtractionRequest = vamor::AnalysisRequest;

// Runs the analysis at `resolution`. False with *error (one line, no file
// name) when the image cannot be processed: resolution out of range, size
// out of range (naming the limit), out of memory. A failed pass (-103) is a
// result, not an error.
bool RunExtraction(const GreyImage& image, const Resolution& resolution,
                   const vamor::ExtractContext* context, const ExtractionRequest& request,
                   Extraction* out, std::string* error);

}  // namespace vamor_tool
