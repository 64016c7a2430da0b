/*
 * Takes a command from its parsed options to one finished analysis of an image. SettingsFrom
 * gathers the options into ExtractionSettings, and MakeContext turns the parameter pairs among
 * them into a library context. The three dpi settings travel separately, as a ResolutionRule used
 * both while the file is decoded and when ResolveDpi picks the resolution. RunExtraction then
 * needs the decoded image, that resolution and the context. SizeAt500Dpi serves two ends: the
 * memory estimate handed to the decoder, and RunExtraction's choice of the thread the library
 * works on.
 */
#include "commands/extraction_run.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "api/extract_template.h"
#include "commands/commands.h"
#include "commands/process_heap.h"
#include "decode_limits.h"
#include "image_reader.h"

namespace vamor_tool {

// Returns 2 so that a caller can report and leave in one statement. ParseCommandLine passes that 2
// on, where it stays distinct from its own 0 (help printed) and -1 (carry on).
int UsageError(const char* command, const std::string& message) {
  // getopt_long has already printed its own message for a bad option.
  if (!message.empty()) std::fprintf(stderr, "vamor %s: %s\n", command, message.c_str());
  std::fprintf(stderr, "Try 'vamor %s --help' for more information.\n", command);
  return 2;
}

namespace {

// The code of a --param's CODE or NAME; false with *error for a name that is
// no parameter's.
bool ParameterCodeOf(const std::string& key, int* code, std::string* error) {
  // An integer key is taken as a code without asking whether such a parameter exists; a wrong one
  // surfaces in MakeContext, when the pair is applied.
  if (ParseInt(key.c_str(), code)) return true;
  *code = vamor::ParameterCode(key.c_str());
  if (*code != 0) return true;
  std::string known;
  for (const char* name : vamor::ParameterNames())
    known += (known.empty() ? "" : ", ") + std::string(name);
  *error = "unknown parameter name '" + key + "' (known: " + known + ")";
  return false;
}

}  // namespace

// Works on the caller's settings in place: what no option names keeps its value, and on false the
// options before the bad one have already been applied.
bool SettingsFrom(const CommandLine& line, ExtractionSettings* settings, std::string* error) {
  for (const GivenOption& o : line.options) {
    switch (o.id) {
      case OptionId::kDpi:
        settings->dpi = o.number;
        break;
      case OptionId::kDefaultDpi:
        settings->defaultDpi = o.number;
        break;
      case OptionId::kFileDpi:
        if (o.text == "trust") {
          settings->fileDpi = FileDpiPolicy::kTrust;
        } else if (o.text == "plausible") {
          settings->fileDpi = FileDpiPolicy::kPlausible;
        } else {
          *error = "bad --file-dpi value '" + o.text + "' (want trust or plausible)";
          return false;
        }
        break;
      case OptionId::kProfile:
        // A profile goes first, so that single parameters refine it.
        settings->params.insert(settings->params.begin(), {vamor::kParamProfile, o.number});
        break;
      case OptionId::kParam: {
        const size_t eq = o.text.find('=');
        int code = 0, value = 0;
        // The first '=' splits the text, so "a=b=3" fails because "b=3" is no integer. "a=" fails
        // too, as ParseInt refuses an empty text.
        if (eq == std::string::npos || !ParseInt(o.text.c_str() + eq + 1, &value)) {
          *error = "bad --param '" + o.text + "' (want CODE=VALUE or NAME=VALUE)";
          return false;
        }
        if (!ParameterCodeOf(o.text.substr(0, eq), &code, error)) return false;
        settings->params.push_back({code, value});
        break;
      }
      case OptionId::kCapture: {
        const int kind = vamor::ParseCaptureKind(o.text.c_str());
        if (kind < 0) {
          *error = "bad --capture value '" + o.text + "' (want live, card, latent or contactless)";
          return false;
        }
        settings->capture = kind;
        break;
      }
      // Options that are no extraction setting, such as --jobs, are passed over, so a command can
      // hand in its whole command line.
      default:
        break;
    }
  }
  return true;
}

ContextPtr MakeContext(const ExtractionSettings& settings,
                       const std::vector<std::pair<int, int>>& first, std::string* error) {
  ContextPtr context(vamor::CreateExtractContext());
  if (!context) {
    *error = "out of memory";
    return nullptr;
  }
  auto apply = [&](const std::pair<int, int>& p) {
    int r = vamor::SetExtractParam(p.first, p.second, context.get());
    if (r == 0) return true;
    const char* why = r == vamor::kResultBadValue       ? "value not accepted"
                      : r == vamor::kResultUnknownCode  ? "unknown parameter code"
                      : r == vamor::kResultReservedCode ? "reserved parameter code"
                                                        : "rejected";
    char text[160];
    if (p.first == vamor::kParamProfile) {
      std::snprintf(text, sizeof text, "profile %d rejected: %s", p.second, why);
    } else {
      std::snprintf(text, sizeof text, "parameter %d=%d rejected: %s", p.first, p.second, why);
    }
    *error = text;
    return false;
  };
  // The order decides who wins: the caller's pairs go in before the user's, so a --param can
  // replace a value from `first`. An early return frees the half-configured context through
  // ContextPtr.
  for (const auto& p : first) {
    if (!apply(p)) return nullptr;
  }
  for (const auto& p : settings.params) {
    if (!apply(p)) return nullptr;
  }
  return context;
}

ResolutionRule RuleOf(const ExtractionSettings& settings) {
  ResolutionRule rule;
  rule.policy = settings.fileDpi;
  rule.defaultDpi = settings.defaultDpi;
  rule.overrideDpi = settings.dpi;
  return rule;
}

Resolution ResolveDpi(const ExtractionSettings& settings, const GreyImage& image) {
  return ChooseResolution(image.Density(), RuleOf(settings));
}

bool ReadCommandImage(const std::string& path, const ExtractionSettings& settings, GreyImage* image,
                      std::vector<uint8_t>* fileBytes) {
  // The rule is a named local because the limits hold its address, which must stay valid until
  // ReadImageFile returns.
  const ResolutionRule rule = RuleOf(settings);
  std::string error;
  if (!ReadImageFile(path, image, &error, fileBytes, DecodeLimits{&rule})) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(path).c_str(), error.c_str());
    return false;
  }
  if (!image->warning.empty()) {
    std::fprintf(stderr, "vamor: %s: warning: %s\n", EscapedName(path).c_str(),
                 image->warning.c_str());
  }
  return true;
}

// Negative sides are clamped to 0 before the unsigned cast, which would otherwise make them huge.
// Example: 1000 x 1000 pixels under kFull give 11,000,000 + 2,097,152 = 13,097,152 bytes.
uint64_t ExtractionPeakBytes(int64_t width500, int64_t height500, ExtractionWork work) {
  const uint64_t perPixel = work == ExtractionWork::kQuality ? 5
                            : work == ExtractionWork::kFull  ? 11
                                                             : 12;
  const uint64_t pixels = static_cast<uint64_t>(std::max<int64_t>(0, width500)) *
                          static_cast<uint64_t>(std::max<int64_t>(0, height500));
  return perPixel * pixels + (uint64_t{2} << 20);
}

bool SizeAt500Dpi(int64_t width, int64_t height, int dpi, int* width500, int* height500) {
  // The upper bounds keep the casts to int below from changing the value; whether the dpi is
  // acceptable is left to NormalizedSize.
  if (width <= 0 || height <= 0 || width > INT_MAX || height > INT_MAX) return false;
  return vamor::NormalizedSize(static_cast<int>(width), static_cast<int>(height), dpi, width500,
                               height500);
}

namespace {

// The untyped `context` is the ExtractionWork pointer that ExtractionLimits stored as workContext.
// A size the extraction refuses reserves nothing, since no extraction follows.
uint64_t ExtractionAfterDecode(const void* context, int64_t width, int64_t height, int dpi) {
  int w = 0, h = 0;
  if (!SizeAt500Dpi(width, height, dpi, &w, &h)) return 0;
  return ExtractionPeakBytes(w, h, *static_cast<const ExtractionWork*>(context));
}

}  // namespace

DecodeLimits ExtractionLimits(const ResolutionRule* rule, const ExtractionWork* work) {
  DecodeLimits limits;
  limits.rule = rule;
  limits.workAfterDecode = &ExtractionAfterDecode;
  limits.workContext = work;
  return limits;
}

void EndOfImage(GreyImage* image) {
  DoneWithImage(image);
}

bool RunExtraction(const GreyImage& image, const Resolution& resolution,
                   const vamor::ExtractContext* context, const ExtractionRequest& request,
                   Extraction* out, std::string* error) {
  // The refusal in the tool's words (it names --dpi for a file's value).
  if (!ResolutionAccepted(image.width, image.height, resolution, error)) return false;
  const vamor::ImageResolution at{resolution.dpi, resolution.source};
  // With the 8 MiB limit, the switch comes above 2,097,152 pixels: 1000 x 2000 (8,000,000 bytes)
  // stays on this thread, 1500 x 1500 (9,000,000 bytes) gets its own. The product is formed in 64
  // bits so that it cannot wrap at int size.
  int w = 0, h = 0;
  // The library's blocks take about 4 bytes a pixel at 500 dpi.
  const bool large = SizeAt500Dpi(image.width, image.height, resolution.dpi, &w, &h) &&
                     4 * uint64_t(w) * uint64_t(h) > kThreadKeptBytes;
  bool ok = false;
  // Kept apart from `ok`, so that an analysis that ran on the other thread and failed is not run a
  // second time here.
  bool done = false;
  if (large) {
    try {
      std::thread call([&] {
        ok = vamor::AnalyseImage(image.pixels.data(), image.width, image.height, at, context,
                                 request, out);
      });
      // The lambda writes `ok` and `out` by reference, so neither may be read before the join;
      // destroying a std::thread that is still joinable would also end the program.
      call.join();
      done = true;
      // The thread's end released the library's blocks to its arena.
      ReturnFreedMemory();
    } catch (const std::system_error&) {
      // No thread to be had: the call runs here, and this thread keeps its blocks.
    }
  }
  if (!done) {
    ok = vamor::AnalyseImage(image.pixels.data(), image.width, image.height, at, context, request,
                             out);
  }
  if (ok) return true;
  *error = out->error;
  return false;
}

}  // namespace vamor_tool
