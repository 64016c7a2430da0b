// The parameter block's fields: the plain record the driver reads and hands
// to the stages as plain values. Creating, changing and releasing it, with
// its parameter codes and profiles, belongs to the library entry
// (api/extract_context.h).
#pragma once

#include <cstdint>

namespace vamor {

struct ExtractContext {
  uint8_t disorderPassLimit;
  int adaptiveBinarize;
  int binRadiusSmall;
  int binRadiusMid;
  int binRadiusLarge;
  uint8_t densityHigh;
  uint8_t densityLow;
  uint8_t pixelFlatLevel;
  uint8_t blockFlatLevel;
  uint8_t structureLimit;
  uint8_t blockDisorderLimit;
  int flowSmoothPasses;
  uint8_t ratioCap;
  uint8_t ratioFloor;
  int levelBase;
  int levelSpan;
  int thinMaxIterations;
  int opposedPairFilter;
  int greyVerify;
  int templateMaxMinutiae;
  int templateSpreadByte;
  int templateSingular;
  int templateMaxSingular;
  int templateCoresOnly;
  int templateGrid;
  int meanRadius;
  int contrastRadius;
  int densityRadius;
  int densitySmoothRadius;
  int flowOrientRadius;
  int flowSmoothRadius;
  int coherenceRadius;
  int flowDisorderRadius;
  int flowSquared;
  int fillMaskHoles;
  int growMask;
  int extraSmoothing;
  int segmentRadius;
  int returnScore;
};

}  // namespace vamor
