// Byte layout of the template and the compressed direction grid stream.
#pragma once

#include <cstdint>

#include "api/extract_context.h"
#include "core/feature_set.h"

namespace vamor {

// Largest grid stream: two header bytes plus one byte per cell.
constexpr int kMaxGridStreamBytes = 2 + kMaxGridSide * kMaxGridSide;

// Upper bound of the template length under `context` (grid stream included
// when the context permits it).
int TemplateSizeBound(const ExtractContext& context);

// Writes the template of `featureSet` into `out` (at least
// TemplateSizeBound(context) bytes) and returns its length.
int EncodeTemplate(const FeatureSet& featureSet, uint8_t* out, const ExtractContext& context);

// Writes the grid stream at `out`; returns the position after the last byte.
uint8_t* EncodeDirectionGrid(const DirectionGrid& grid, uint8_t* out);

// Encodes `count` (>= 1) orientations 0..119 following the reference value
// `reference`; returns the number of bytes written.
int EncodeGridRun(int reference, int count, const uint8_t* values, uint8_t* out);

}  // namespace vamor
