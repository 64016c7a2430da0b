#include "commands/extraction_run.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "commands/commands.h"
#include "decode_limits.h"
#include "image_reader.h"

namespace vamor_tool {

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

bool RunExtraction(const GreyImage& image, const Resolution& resolution,
                   const vamor::ExtractContext* context, const ExtractionRequest& request,
                   Extraction* out, std::string* error) {
  // The refusal in the tool's words (it names --dpi for a file's value).
  if (!ResolutionAccepted(image.width, image.height, resolution, error)) return false;
  if (vamor::AnalyseImage(image.pixels.data(), image.width, image.height,
                          {resolution.dpi, resolution.source}, context, request, out)) {
    return true;
  }
  *error = out->error;
  return false;
}

}  // namespace vamor_tool
