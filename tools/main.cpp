// vamor: score fingerprint images and extract their templates.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "pgm_reader.h"
#include "template/template_encoder.h"
#include "template_decoder.h"
#include "vamor.h"

namespace {

using vamor_tool::GreyImage;

constexpr const char* kVersion = "vamor 1.0.0";

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: vamor COMMAND [OPTIONS] ...\n"
      "\n"
      "commands:\n"
      "  quality IMAGE.pgm...   print <file>\\t<quality> for each image (500 dpi)\n"
      "  extract IMAGE.pgm      extract the template of one image\n"
      "  decode FILE            print a template file as JSON\n"
      "  decode --hex HEX       the same for a template given in hexadecimal\n"
      "\n"
      "options of extract:\n"
      "  --dpi N                resolution of the image (default 500)\n"
      "  --profile CODE         capture profile applied first\n"
      "  --param CODE=VALUE     set a parameter (repeatable, applied in order)\n"
      "  --json                 print the features and the template as JSON\n"
      "  -o FILE                write the template bytes to FILE\n"
      "  --dump-binary FILE     write the binary ridge image as PGM\n"
      "  --dump-skeleton FILE   write the skeleton as PGM\n"
      "\n"
      "  --help, --version\n",
      out);
}

bool ParseInt(const char* text, int* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

void PrintJsonString(const std::string& s) {
  std::putchar('"');
  for (unsigned char ch : s) {
    if (ch == '"' || ch == '\\') {
      std::printf("\\%c", ch);
    } else if (ch < 0x20) {
      std::printf("\\u%04x", ch);
    } else {
      std::putchar(ch);
    }
  }
  std::putchar('"');
}

int CommandQuality(int argc, char** argv) {
  if (argc < 1) {
    std::fputs("vamor quality: no image given\n", stderr);
    return 2;
  }
  int status = 0;
  for (int i = 0; i < argc; ++i) {
    GreyImage image;
    std::string error;
    if (!vamor_tool::ReadPgmFile(argv[i], &image, &error)) {
      std::fprintf(stderr, "vamor: %s: %s\n", argv[i], error.c_str());
      status = 1;
      continue;
    }
    int q = GetImgQuality(image.width, image.height, image.pixels.data());
    std::printf("%s\t%d\n", argv[i], q);
  }
  return status;
}

int CommandExtract(int argc, char** argv) {
  enum { kDpi = 1000, kProfile, kParam, kJson, kDumpBinary, kDumpSkeleton, kHelp };
  static const option longOptions[] = {
      {"dpi", required_argument, nullptr, kDpi},
      {"profile", required_argument, nullptr, kProfile},
      {"param", required_argument, nullptr, kParam},
      {"json", no_argument, nullptr, kJson},
      {"dump-binary", required_argument, nullptr, kDumpBinary},
      {"dump-skeleton", required_argument, nullptr, kDumpSkeleton},
      {"help", no_argument, nullptr, kHelp},
      {nullptr, 0, nullptr, 0}};
  int dpi = 500;
  bool json = false;
  std::string outPath, binaryPath, skeletonPath;
  std::vector<std::pair<int, int>> settings;  // applied in order; 1000 = profile
  optind = 1;
  int opt;
  while ((opt = getopt_long(argc, argv, "o:", longOptions, nullptr)) != -1) {
    switch (opt) {
      case kDpi:
        if (!ParseInt(optarg, &dpi)) {
          std::fprintf(stderr, "vamor extract: bad --dpi value '%s'\n", optarg);
          return 2;
        }
        break;
      case kProfile: {
        int p;
        if (!ParseInt(optarg, &p)) {
          std::fprintf(stderr, "vamor extract: bad --profile value '%s'\n", optarg);
          return 2;
        }
        settings.insert(settings.begin(), {1000, p});
        break;
      }
      case kParam: {
        const char* eq = std::strchr(optarg, '=');
        int code, value;
        if (eq == nullptr || !ParseInt(std::string(optarg, static_cast<size_t>(eq - optarg)).c_str(), &code) ||
            !ParseInt(eq + 1, &value)) {
          std::fprintf(stderr, "vamor extract: bad --param '%s' (want CODE=VALUE)\n", optarg);
          return 2;
        }
        settings.push_back({code, value});
        break;
      }
      case kJson: json = true; break;
      case 'o': outPath = optarg; break;
      case kDumpBinary: binaryPath = optarg; break;
      case kDumpSkeleton: skeletonPath = optarg; break;
      case kHelp: PrintUsage(stdout); return 0;
      default: return 2;
    }
  }
  if (optind != argc - 1) {
    std::fputs("vamor extract: exactly one image expected\n", stderr);
    return 2;
  }
  const std::string path = argv[optind];
  GreyImage image;
  std::string error;
  if (!vamor_tool::ReadPgmFile(path, &image, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", path.c_str(), error.c_str());
    return 1;
  }

  vamor::ExtractContext* context = vamor::CreateExtractContext();
  if (context == nullptr) {
    std::fputs("vamor: out of memory\n", stderr);
    return 1;
  }
  for (const auto& s : settings) {
    int r = vamor::SetExtractParam(s.first, s.second, context);
    if (r != 0) {
      std::fprintf(stderr, "vamor extract: %s %d=%d rejected (%d)\n",
                   s.first == 1000 ? "profile" : "parameter", s.first, s.second, r);
      vamor::FreeExtractContext(context);
      return 2;
    }
  }
  int newWidth = 0, newHeight = 0;
  bool sized = vamor::NormalizedSize(image.width, image.height, dpi, &newWidth, &newHeight);
  size_t pixels = sized ? static_cast<size_t>(newWidth) * newHeight : 0;
  std::vector<uint8_t> binary(binaryPath.empty() ? 0 : pixels);
  std::vector<uint8_t> skeleton(skeletonPath.empty() ? 0 : pixels);
  vamor::ExtractionDumps dumps;
  dumps.binaryImage = binary.empty() ? nullptr : binary.data();
  dumps.skeleton = skeleton.empty() ? nullptr : skeleton.data();
  vamor::ExtractOptions options;
  options.dumps = &dumps;

  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  int length = 0;
  auto fs = std::make_unique<vamor::FeatureSet>();
  std::memset(fs.get(), 0, sizeof(vamor::FeatureSet));
  int result = vamor::ExtractTemplateWith(image.width, image.height, image.pixels.data(), dpi,
                                          out.data(), &length, context, fs.get(), options);
  vamor::FreeExtractContext(context);
  if (result == vamor::kResultBadResolution || result == vamor::kResultBadImage ||
      result == vamor::kResultOutOfMemory || result == vamor::kResultNoContext) {
    const char* why = result == vamor::kResultBadResolution ? "resolution outside 50..5000 dpi"
                      : result == vamor::kResultBadImage    ? "image size out of range"
                      : result == vamor::kResultOutOfMemory ? "out of memory"
                                                            : "no context";
    std::fprintf(stderr, "vamor: %s: %s\n", path.c_str(), why);
    return 1;
  }
  if (!binaryPath.empty() &&
      !vamor_tool::WritePgmFile(binaryPath, newWidth, newHeight, binary.data(), &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", binaryPath.c_str(), error.c_str());
    return 1;
  }
  if (!skeletonPath.empty() &&
      !vamor_tool::WritePgmFile(skeletonPath, newWidth, newHeight, skeleton.data(), &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", skeletonPath.c_str(), error.c_str());
    return 1;
  }
  if (!outPath.empty()) {
    std::FILE* f = std::fopen(outPath.c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(out.data(), 1, length, f) == static_cast<size_t>(length);
    if (f != nullptr) ok = (std::fclose(f) == 0) && ok;
    if (!ok) {
      std::fprintf(stderr, "vamor: %s: cannot write template\n", outPath.c_str());
      return 1;
    }
  }
  if (json) {
    std::printf("{\"file\":");
    PrintJsonString(path);
    std::printf(",\"width\":%d,\"height\":%d,\"dpi\":%d,\"result\":%d,\"quality\":%d", image.width,
                image.height, dpi, result, fs->quality);
    std::printf(",\"disorderScore\":%d,\"foregroundPercent\":%d", dumps.disorderScore,
                dumps.foregroundPercent);
    std::printf(",\"minutiae\":[");
    for (int i = 0; i < fs->minutiaCount; ++i) {
      std::printf("%s{\"x\":%d,\"y\":%d,\"direction\":%d,\"type\":%d,\"spread\":%d}",
                  i ? "," : "", fs->minutiaX[i], fs->minutiaY[i], fs->minutiaDir[i],
                  fs->minutiaType[i], fs->minutiaSpread[i]);
    }
    std::printf("],\"singularPoints\":[");
    for (int i = 0; i < fs->singularCount; ++i) {
      std::printf("%s{\"x\":%d,\"y\":%d,\"direction\":%d,\"type\":%d}", i ? "," : "",
                  fs->singularX[i], fs->singularY[i], fs->singularDir[i], fs->singularType[i]);
    }
    std::printf("],\"gridCols\":%d,\"gridRows\":%d,\"template\":\"", fs->grid.cols,
                fs->grid.rows);
    for (int i = 0; i < length; ++i) std::printf("%02x", out[i]);
    std::printf("\"}\n");
  } else {
    std::printf("%s\tresult %d\tquality %d\tminutiae %d\tsingular %d\ttemplate %d bytes\n",
                path.c_str(), result, fs->quality, fs->minutiaCount, fs->singularCount, length);
  }
  return 0;
}

bool ParseHex(const std::string& text, std::vector<uint8_t>* bytes) {
  if (text.size() % 2 != 0) return false;
  bytes->clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int value = 0;
    for (size_t k = i; k < i + 2; ++k) {
      const char ch = text[k];
      int digit = ch >= '0' && ch <= '9'   ? ch - '0'
                  : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                  : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                           : -1;
      if (digit < 0) return false;
      value = value * 16 + digit;
    }
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return true;
}

bool ReadBinaryFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  bytes->clear();
  uint8_t chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    bytes->insert(bytes->end(), chunk, chunk + n);
  }
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

int CommandDecode(int argc, char** argv) {
  std::vector<uint8_t> bytes;
  std::string source;
  if (argc == 2 && std::strcmp(argv[0], "--hex") == 0) {
    source = "--hex";
    if (!ParseHex(argv[1], &bytes)) {
      std::fputs("vamor decode: --hex wants an even number of hexadecimal digits\n", stderr);
      return 2;
    }
  } else if (argc == 1) {
    source = argv[0];
    if (!ReadBinaryFile(source, &bytes)) {
      std::fprintf(stderr, "vamor: %s: cannot read\n", source.c_str());
      return 1;
    }
  } else {
    std::fputs("vamor decode: want FILE or --hex HEX\n", stderr);
    return 2;
  }
  vamor_tool::DecodedTemplate t;
  std::string error;
  if (!vamor_tool::DecodeTemplate(bytes.data(), bytes.size(), &t, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", source.c_str(), error.c_str());
    return 1;
  }
  std::printf("{\"length\":%zu,\"flags\":%d,\"quality\":%d,\"originX\":%d,\"originY\":%d",
              bytes.size(), t.flags, t.quality, t.originX, t.originY);
  std::printf(",\"minutiae\":[");
  for (size_t i = 0; i < t.minutiae.size(); ++i) {
    const auto& m = t.minutiae[i];
    std::printf("%s{\"x\":%d,\"y\":%d,\"direction\":%d,\"type\":%d,\"spread\":%d}", i ? "," : "",
                m.x, m.y, m.direction, m.type, m.spread);
  }
  std::printf("],\"singularPoints\":[");
  for (size_t i = 0; i < t.singularPoints.size(); ++i) {
    const auto& s = t.singularPoints[i];
    std::printf("%s{\"x\":%d,\"y\":%d,\"direction\":%d,\"type\":%d}", i ? "," : "", s.x, s.y,
                s.direction, s.type);
  }
  std::printf("]");
  if (t.hasGrid) {
    std::printf(",\"gridCols\":%d,\"gridRows\":%d,\"grid\":[", t.gridCols, t.gridRows);
    for (int r = 0; r < t.gridRows; ++r) {
      std::printf("%s[", r ? "," : "");
      for (int c = 0; c < t.gridCols; ++c) {
        std::printf("%s%d", c ? "," : "", t.gridCells[static_cast<size_t>(r) * t.gridCols + c]);
      }
      std::printf("]");
    }
    std::printf("]");
  }
  std::printf("}\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return 0;
  }
  if (command == "--version") {
    std::puts(kVersion);
    return 0;
  }
  if (command == "quality") return CommandQuality(argc - 2, argv + 2);
  if (command == "extract") return CommandExtract(argc - 1, argv + 1);
  if (command == "decode") return CommandDecode(argc - 2, argv + 2);
  std::fprintf(stderr, "vamor: unknown command '%s'\n", command.c_str());
  PrintUsage(stderr);
  return 2;
}
