// The parameter block that steers one extraction, its numeric parameter codes
// and capture profiles.
#pragma once

#include <cstdint>

namespace vamor {

// Result codes of the internal interface.
constexpr int kResultOk = 0;
constexpr int kResultNoContext = -3;
constexpr int kResultBadValue = -5;
constexpr int kResultUnknownCode = -10;
constexpr int kResultReservedCode = -11;
constexpr int kResultBadResolution = -101;
// The image cannot be processed: no pixels, no output buffer, a size of zero
// or below, a 500 dpi size smaller than one 16 by 16 block or larger than the
// documented limit.
constexpr int kResultBadImage = -102;
constexpr int kResultNotPassed = -103;
// Memory ran out during the call; nothing was written to the caller's buffers.
constexpr int kResultOutOfMemory = -104;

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

// A new context with profile 0 and the output defaults (grid and spread byte
// on, returnScore off); nullptr when memory runs out.
ExtractContext* CreateExtractContext();
void FreeExtractContext(ExtractContext* context);
// Sets parameter `code` (or applies profile `value` for code 1000). A null
// context means the process-wide default context. Returns 0 or a negative code.
int SetExtractParam(int code, int value, ExtractContext* context);

// The process-wide context, or nullptr when it does not exist.
ExtractContext* DefaultContext();
// Load and unload hooks: create and release the default context. Create
// returns false when it could not be made.
bool CreateDefaultContext();
bool ReleaseDefaultContext();

}  // namespace vamor
