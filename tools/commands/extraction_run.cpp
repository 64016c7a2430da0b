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

bool ParseInt(const char* text, int* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

const char kSettingOptionsHelp[] =
    "      --dpi N            resolution of every image, 50..5000 (default: from the\n"
    "                         file when plausible, else --default-dpi)\n"
    "      --default-dpi N    resolution of files without a usable one (default 500)\n"
    "      --file-dpi trust   use every resolution a file states, placeholders such as\n"
    "                         72 or 96 dpi included (default: plausible ones only)\n"
    "      --profile CODE     capture profile applied first\n"
    "      --param CODE=VALUE set a parameter (repeatable, applied in order)\n";

bool IsSettingOption(int code) {
  return code >= kOptionDpi && code <= kOptionParam;
}

std::vector<option> LongOptions(std::initializer_list<option> options) {
  std::vector<option> all = {{"dpi", required_argument, nullptr, kOptionDpi},
                             {"file-dpi", required_argument, nullptr, kOptionFileDpi},
                             {"default-dpi", required_argument, nullptr, kOptionDefaultDpi},
                             {"profile", required_argument, nullptr, kOptionProfile},
                             {"param", required_argument, nullptr, kOptionParam}};
  all.insert(all.end(), options);
  all.push_back({nullptr, 0, nullptr, 0});
  return all;
}

bool ParseSettingOption(int option, const char* argument, ExtractionSettings* settings,
                        std::string* error) {
  const auto dpiValue = [&](const char* name, int* dpi) {
    if (ParseInt(argument, dpi) && *dpi >= vamor::kMinDpi && *dpi <= vamor::kMaxDpi) return true;
    *error = std::string("bad ") + name + " value '" + argument + "' (want " +
             std::to_string(vamor::kMinDpi) + ".." + std::to_string(vamor::kMaxDpi) + ")";
    return false;
  };
  switch (option) {
    case kOptionDpi:
      return dpiValue("--dpi", &settings->dpi);
    case kOptionDefaultDpi:
      return dpiValue("--default-dpi", &settings->defaultDpi);
    case kOptionFileDpi:
      if (std::strcmp(argument, "trust") == 0) {
        settings->fileDpi = FileDpiPolicy::kTrust;
      } else if (std::strcmp(argument, "plausible") == 0) {
        settings->fileDpi = FileDpiPolicy::kPlausible;
      } else {
        *error = std::string("bad --file-dpi value '") + argument + "' (want trust or plausible)";
        return false;
      }
      return true;
    case kOptionProfile: {
      int profile = 0;
      if (!ParseInt(argument, &profile)) {
        *error = std::string("bad --profile value '") + argument + "'";
        return false;
      }
      settings->params.insert(settings->params.begin(), {vamor::kParamProfile, profile});
      return true;
    }
    case kOptionParam: {
      const char* eq = std::strchr(argument, '=');
      int code = 0, value = 0;
      if (eq == nullptr || !ParseInt(std::string(argument, eq).c_str(), &code) ||
          !ParseInt(eq + 1, &value)) {
        *error = std::string("bad --param '") + argument + "' (want CODE=VALUE)";
        return false;
      }
      settings->params.push_back({code, value});
      return true;
    }
    default:
      *error = "unknown option";
      return false;
  }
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
