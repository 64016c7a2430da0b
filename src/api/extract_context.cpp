#include "api/extract_context.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vamor {
namespace {

ExtractContext* defaultContext = nullptr;

uint8_t ClampByte(int value) {
  if (value < 0) return 0;
  if (value > 255) return 255;
  return static_cast<uint8_t>(value);
}

int ClampCount(int value) {
  return value < 0 ? 0 : value;
}

// Writes every profile-controlled field. templateSpreadByte, templateGrid and
// returnScore are output settings and are never touched by a profile;
// profiles 200 and 400 also keep adaptiveBinarize.
void ApplyProfileDefaults(ExtractContext* c, bool keepBinarize) {
  c->disorderPassLimit = 120;
  if (!keepBinarize) c->adaptiveBinarize = 1;
  c->binRadiusSmall = 3;
  c->binRadiusMid = 5;
  c->binRadiusLarge = 7;
  c->densityHigh = 130;
  c->densityLow = 115;
  c->pixelFlatLevel = 19;
  c->blockFlatLevel = 17;
  c->structureLimit = 196;
  c->blockDisorderLimit = 207;
  c->flowSmoothPasses = 2;
  c->ratioCap = 30;
  c->ratioFloor = 20;
  c->levelBase = 0;
  c->levelSpan = 4;
  c->thinMaxIterations = 12;
  c->opposedPairFilter = 1;
  c->greyVerify = 1;
  c->templateMaxMinutiae = 1024;
  c->templateSingular = 1;
  c->templateMaxSingular = 64;
  c->templateCoresOnly = 0;
  c->meanRadius = 4;
  c->contrastRadius = 128;
  c->densityRadius = 16;
  c->densitySmoothRadius = 16;
  c->flowOrientRadius = 12;
  c->flowSmoothRadius = 12;
  c->coherenceRadius = 12;
  c->flowDisorderRadius = 12;
  c->flowSquared = 0;
  c->fillMaskHoles = 0;
  c->growMask = 0;
  c->extraSmoothing = 0;
  c->segmentRadius = 16;
}

// Returns false for a profile code that is not listed.
bool ApplyProfile(int profile, ExtractContext* c) {
  switch (profile) {
    case 0:
    case 100:
    case 800:
    case 810:
    case 1200:
      ApplyProfileDefaults(c, false);
      return true;
    case 200:
      ApplyProfileDefaults(c, true);
      c->densityHigh = 145;
      c->structureLimit = 185;
      c->meanRadius = 6;
      c->flowOrientRadius = 24;
      c->flowDisorderRadius = 20;
      c->flowSquared = 1;
      c->fillMaskHoles = 1;
      return true;
    case 300:
      ApplyProfileDefaults(c, false);
      c->disorderPassLimit = 110;
      c->densityHigh = 102;
      c->densityLow = 92;
      return true;
    case 400:
      ApplyProfileDefaults(c, true);
      c->densityHigh = 145;
      c->densityLow = 110;
      c->flowSquared = 1;
      c->fillMaskHoles = 1;
      return true;
    case 500:
      ApplyProfileDefaults(c, false);
      c->structureLimit = 180;
      return true;
    case 600:
      ApplyProfileDefaults(c, false);
      c->disorderPassLimit = 90;
      c->densityHigh = 147;
      c->densityLow = 125;
      c->pixelFlatLevel = 17;
      c->opposedPairFilter = 0;
      return true;
    case 700:
      ApplyProfileDefaults(c, false);
      c->densityHigh = 147;
      c->densityLow = 126;
      c->structureLimit = 185;
      c->meanRadius = 16;
      c->contrastRadius = 16;
      return true;
    case 900:
      ApplyProfileDefaults(c, false);
      c->structureLimit = 130;
      c->flowOrientRadius = 20;
      c->flowSmoothRadius = 20;
      c->coherenceRadius = 20;
      c->extraSmoothing = 1;
      return true;
    case 1000:
      ApplyProfileDefaults(c, false);
      c->flowOrientRadius = 16;
      c->flowSmoothRadius = 16;
      c->flowDisorderRadius = 16;
      return true;
    case 1100:
      ApplyProfileDefaults(c, false);
      c->growMask = 1;
      return true;
    default:
      return false;
  }
}

// Direct codes 10000..10038 and 11000: the field each one sets, and how its
// value is taken (byte fields clamp to 0..255, counts and radii clamp
// negatives to 0, the flow-smoothing pass count also clamps above to
// kMaxFlowSmoothPasses, flags are stored as given).
bool SetDirect(int code, int value, ExtractContext* c) {
  switch (code) {
    case 10000:
      c->disorderPassLimit = ClampByte(value);
      return true;
    case 10001:
      c->adaptiveBinarize = value;
      return true;
    case 10003:
      c->binRadiusSmall = ClampCount(value);
      return true;
    case 10004:
      c->binRadiusMid = ClampCount(value);
      return true;
    case 10005:
      c->binRadiusLarge = ClampCount(value);
      return true;
    case 10006:
      c->densityHigh = ClampByte(value);
      return true;
    case 10007:
      c->densityLow = ClampByte(value);
      return true;
    case 10008:
      c->pixelFlatLevel = ClampByte(value);
      return true;
    case 10009:
      c->blockFlatLevel = ClampByte(value);
      return true;
    case 10010:
      c->structureLimit = ClampByte(value);
      return true;
    case 10011:
      c->blockDisorderLimit = ClampByte(value);
      return true;
    case 10012:
      c->flowSmoothPasses = std::min(ClampCount(value), kMaxFlowSmoothPasses);
      return true;
    case 10013:
      c->ratioCap = ClampByte(value);
      return true;
    case 10014:
      c->ratioFloor = ClampByte(value);
      return true;
    case 10015:
      c->levelBase = ClampCount(value);
      return true;
    case 10016:
      c->levelSpan = ClampCount(value);
      return true;
    case 10017:
      c->thinMaxIterations = ClampCount(value);
      return true;
    case 10018:
      c->opposedPairFilter = value;
      return true;
    case 10019:
      c->greyVerify = value;
      return true;
    case 10020:
      c->templateMaxMinutiae = ClampCount(value);
      return true;
    case 10021:
      c->templateSpreadByte = value;
      return true;
    case 10022:
      c->templateSingular = value;
      return true;
    case 10023:
      c->templateMaxSingular = ClampCount(value);
      return true;
    case 10024:
      c->templateCoresOnly = value;
      return true;
    case 10025:
      c->templateGrid = value;
      return true;
    case 10026:
      c->meanRadius = ClampCount(value);
      return true;
    case 10027:
      c->contrastRadius = ClampCount(value);
      return true;
    case 10028:
      c->densityRadius = ClampCount(value);
      return true;
    case 10029:
      c->densitySmoothRadius = ClampCount(value);
      return true;
    case 10030:
      c->flowOrientRadius = ClampCount(value);
      return true;
    case 10031:
      c->flowSmoothRadius = ClampCount(value);
      return true;
    case 10032:
      c->coherenceRadius = ClampCount(value);
      return true;
    case 10033:
      c->flowDisorderRadius = ClampCount(value);
      return true;
    case 10034:
      c->flowSquared = value;
      return true;
    case 10035:
      c->fillMaskHoles = value;
      return true;
    case 10036:
      c->growMask = value;
      return true;
    case 10037:
      c->extraSmoothing = value;
      return true;
    case 10038:
      c->segmentRadius = ClampCount(value);
      return true;
    case 11000:
      c->returnScore = value;
      return true;
    default:
      return false;
  }
}

}  // namespace

ExtractContext* CreateExtractContext() {
  auto* c = new (std::nothrow) ExtractContext;
  if (c == nullptr) return nullptr;
  std::memset(c, 0, sizeof(*c));
  ApplyProfile(0, c);
  c->templateGrid = 1;
  c->templateSpreadByte = 1;
  c->returnScore = 0;
  return c;
}

void FreeExtractContext(ExtractContext* context) {
  delete context;
}

int SetExtractParam(int code, int value, ExtractContext* context) {
  ExtractContext* c = context != nullptr ? context : defaultContext;
  if (c == nullptr) return kResultNoContext;
  switch (code) {
    case 0:
    case 10:
    case 11:
    case 12:
    case 13:
      return kResultReservedCode;
    case 110:
      if (value == 0) {
        c->templateGrid = 1;
        c->templateSpreadByte = 1;
      } else if (value == 1) {
        c->templateGrid = 0;
        c->templateSpreadByte = 1;
      } else if (value == 2) {
        c->templateGrid = 0;
        c->templateSpreadByte = 0;
      } else {
        return kResultBadValue;
      }
      return kResultOk;
    case 200:
    case 201:
    case 300:
    case 10002:
      return kResultOk;
    case 210:
      return (value >= 0 && value <= 2) ? kResultOk : kResultBadValue;
    case 220:
      return (value == 0 || value == 256) ? kResultOk : kResultBadValue;
    case 1000:
      return ApplyProfile(value, c) ? kResultOk : kResultBadValue;
    default:
      break;
  }
  if (code == 20000 || code == 20001 || (code >= 20003 && code <= 20022)) return kResultOk;
  if (SetDirect(code, value, c)) return kResultOk;
  return kResultUnknownCode;
}

ExtractContext* DefaultContext() {
  return defaultContext;
}

bool CreateDefaultContext() {
  if (defaultContext == nullptr) defaultContext = CreateExtractContext();
  return defaultContext != nullptr;
}

bool ReleaseDefaultContext() {
  if (defaultContext == nullptr) return false;
  FreeExtractContext(defaultContext);
  defaultContext = nullptr;
  return true;
}

}  // namespace vamor
