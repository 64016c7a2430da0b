// Placeholder until the template encoder lands.
#include "template/template_encoder.h"

namespace vamor {
// Minimal bodies: a template is a zero byte followed by the quality, and the grid functions write
// nothing to their output.
int TemplateSizeBound(const ExtractContext&) { return 0; }
int EncodeTemplate(const FeatureSet& fs, uint8_t* out, const ExtractContext&) {
  out[0] = 0;
  out[1] = fs.quality;
  return 2;
}
uint8_t* EncodeDirectionGrid(const DirectionGrid&, uint8_t* out) { return out; }
int EncodeGridRun(int, int, const uint8_t*, uint8_t*) { return 0; }
}  // namespace vamor
