// Byte layout of the template and the compressed direction grid stream.
#pragma once

#include <cstdint>

#include "core/feature_set.h"

namespace vamor {

// Largest grid stream: two header bytes plus one byte per cell.
constexpr int kMaxGridStreamBytes = 2 + kMaxGridSide * kMaxGridSide;

// The output settings the encoder reads (a flag is on when non-zero); the
// entry points take them from the parameter block (TemplateSettingsOf in
// api/extract_template.h).
struct TemplateSettings {
  int maxMinutiae;
  int spreadByte;
  int singular;
  int maxSingular;
  int coresOnly;
  int grid;
};

// Upper bound of the template length under `settings` (grid stream included
// when they permit it).
int TemplateSizeBound(const TemplateSettings& settings);

// Writes the template of `featureSet` into `out` (at least
// TemplateSizeBound(settings) bytes) and returns its length.
int EncodeTemplate(const FeatureSet& featureSet, uint8_t* out, const TemplateSettings& settings);

// Writes the grid stream at `out`; returns the position after the last byte.
uint8_t* EncodeDirectionGrid(const DirectionGrid& grid, uint8_t* out);

// Encodes `count` (>= 1) orientations 0..119 following the reference value
// `reference`; returns the number of bytes written.
int EncodeGridRun(int reference, int count, const uint8_t* values, uint8_t* out);

}  // namespace vamor
