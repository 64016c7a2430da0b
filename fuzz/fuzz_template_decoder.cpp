// The tool's template decoder on arbitrary bytes. Whatever it accepts, the
// library's encoder writes again from the decoded parts, within the size
// bound of the settings it was given, and that template decodes to the same
// parts: the decoder reads what the encoder writes, nothing more or less.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "template/template_decoder.h"
#include "template/template_encoder.h"

namespace {

bool SameParts(const vamor::DecodedTemplate& a, const vamor::DecodedTemplate& b) {
  if (a.flags != b.flags || a.quality != b.quality || a.originX != b.originX ||
      a.originY != b.originY || a.hasSpread != b.hasSpread || a.hasSingular != b.hasSingular ||
      a.hasGrid != b.hasGrid || a.gridCols != b.gridCols || a.gridRows != b.gridRows ||
      a.gridCells != b.gridCells || a.minutiae.size() != b.minutiae.size() ||
      a.singularPoints.size() != b.singularPoints.size()) {
    return false;
  }
  for (size_t i = 0; i < a.minutiae.size(); ++i) {
    const auto& m = a.minutiae[i];
    const auto& n = b.minutiae[i];
    if (m.x != n.x || m.y != n.y || m.direction != n.direction || m.type != n.type ||
        m.spread != n.spread) {
      return false;
    }
  }
  for (size_t i = 0; i < a.singularPoints.size(); ++i) {
    const auto& s = a.singularPoints[i];
    const auto& t = b.singularPoints[i];
    if (s.x != t.x || s.y != t.y || s.direction != t.direction || s.typeCode != t.typeCode) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly `size` bytes, so a read past the end is caught.
  std::vector<uint8_t> bytes(data, data + size);
  vamor::DecodedTemplate decoded;
  std::string error;
  if (!vamor::DecodeTemplate(bytes.data(), bytes.size(), &decoded, &error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  auto fs = std::make_unique<vamor::FeatureSet>();
  std::memset(fs.get(), 0, sizeof(vamor::FeatureSet));
  vamor::TemplateSettings settings{};
  if (vamor::EncoderInputFor(decoded, fs.get(), &settings, &error)) {
    const int bound = vamor::TemplateSizeBound(settings);
    if (bound <= 0 || bound > vamor::kMaxTemplateBytes) std::abort();
    std::vector<uint8_t> again(static_cast<size_t>(bound));
    const int length = vamor::EncodeTemplate(*fs, again.data(), settings);
    if (length <= 0 || length > bound) std::abort();
    vamor::DecodedTemplate redecoded;
    if (!vamor::DecodeTemplate(again.data(), static_cast<size_t>(length), &redecoded, &error)) {
      std::abort();
    }
    if (!SameParts(decoded, redecoded)) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  return 0;
}
