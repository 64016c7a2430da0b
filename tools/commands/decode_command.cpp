// vamor decode: a template file printed as JSON.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch/name_escaping.h"
#include "commands/commands.h"
#include "commands/option_table.h"
#include "image_reader.h"
#include "output/checked_output.h"
#include "output/minutia_record_output.h"
#include "template/minutia_records.h"
#include "template/template_decoder.h"

namespace vamor_tool {

// Turns one template or minutia record, named as a file or spelled in hex on the command line,
// into JSON on standard output. CommandDecode first gathers the bytes, through ParseHex or
// ReadRegularFile, then tries them as a finger minutia record and after that as a template. Wrong
// usage goes back through UsageError, while input that cannot be read or decoded gives one line on
// stderr and status 1. The JSON of a template starts only after the whole of it has decoded, so a
// damaged one leaves no half-written object on stdout.
void PrintDecodeUsage(std::FILE* out) {
  std::fputs(
      "usage: vamor decode TEMPLATE\n"
      "       vamor decode --hex HEX\n"
      "\n"
      "Prints a template (as written by 'vamor extract -o') as JSON: its flags,\n"
      "quality, origin, minutiae, singular points and, when present, the direction\n"
      "grid. A malformed or truncated template is reported with the byte where\n"
      "decoding stopped. A finger minutia record (ISO/IEC 19794-2:2005 or ANSI\n"
      "INCITS 378-2004, as 'vamor extract' writes it) is recognised and printed\n"
      "with its header fields and minutiae as stored.\n"
      "\n",
      out);
  std::fputs(OptionHelp(kDecodeCommand).c_str(), out);
}

namespace {

// Each pair of digits makes one byte, high half first: "1F" gives 1 * 16 + 15 = 31. Empty text
// passes and gives no bytes. On a bad digit the bytes before it are still in *bytes, so the result
// is usable only when true comes back.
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

}  // namespace

int CommandDecode(int argc, char** argv) {
  CommandLine line;
  const int status = ParseCommandLine(kDecodeCommand, argc, argv, PrintDecodeUsage, &line);
  if (status >= 0) return status;
  std::vector<uint8_t> bytes;
  std::string source;
  const bool hex = line.Has(OptionId::kHex);
  if (hex) {
    if (!line.operands.empty()) {
      return UsageError("decode", "give a TEMPLATE file or --hex, not both");
    }
    // Takes the place of a file name in the error messages below.
    source = "--hex";
    if (!ParseHex(line.Text(OptionId::kHex, ""), &bytes)) {
      return UsageError("decode", "--hex wants an even number of hexadecimal digits");
    }
  } else if (line.operands.size() == 1) {
    source = line.operands[0];
    std::string error;
    // A template is a few kilobytes; anything far larger is not one.
    if (!ReadRegularFile(source, int64_t{1} << 20, &bytes, &error)) {
      std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(source).c_str(), error.c_str());
      return 1;
    }
  } else {
    return UsageError("decode", "exactly one template file expected");
  }
  std::string error;
  // The record test comes before DecodeTemplate because bytes it recognises are never tried as a
  // template: a damaged record is reported with the record printer's own cause.
  if (vamor::LooksLikeMinutiaRecord(bytes.data(), bytes.size())) {
    if (PrintMinutiaRecordJson(bytes.data(), bytes.size(), &error)) return FinishStdout(0);
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(source).c_str(), error.c_str());
    return 1;
  }
  vamor::DecodedTemplate t;
  if (!vamor::DecodeTemplate(bytes.data(), bytes.size(), &t, &error)) {
    // An image given by mistake is named as such; anything else is either
    // not a template or a damaged one, and the cause says where it failed.
    const std::string cause =
        DetectImageFormat(bytes.data(), bytes.size()) != ImageFormat::kUnknown
            ? "an image file, not a template (write one with 'vamor extract IMAGE -o FILE')"
            : "not a template, or a damaged one: " + error;
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(source).c_str(), cause.c_str());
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
  // The three grid keys are left out altogether when the template has no grid, so a reader of the
  // JSON must test for them.
  if (t.hasGrid) {
    std::printf(",\"gridCols\":%d,\"gridRows\":%d,\"grid\":[", t.gridCols, t.gridRows);
    for (int r = 0; r < t.gridRows; ++r) {
      std::printf("%s[", r ? "," : "");
      for (int c = 0; c < t.gridCols; ++c) {
        // Cells are stored row by row: with 10 columns, row 2 and column 3 is cell 2 * 10 + 3 =
        // 23. The cast makes the product a size_t rather than an int.
        std::printf("%s%d", c ? "," : "", t.gridCells[static_cast<size_t>(r) * t.gridCols + c]);
      }
      std::printf("]");
    }
    std::printf("]");
  }
  std::printf("}\n");
  return FinishStdout(0);
}

}  // namespace vamor_tool
