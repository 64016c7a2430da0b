#include "api/extract_context.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

namespace vamor {
namespace {

ExtractContext* defaultContext = nullptr;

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

// The direct codes: the field each one sets, its name (the field's own, by
// which the tool also takes it) and the range its value is clamped to. Byte
// fields take 0..255, counts and radii any value from 0 (the flow-smoothing
// passes at most kMaxFlowSmoothPasses), flags any value as given. Exactly one
// of the two field pointers is set.
struct DirectParameter {
  int code;
  const char* name;
  int ExtractContext::*intField;
  uint8_t ExtractContext::*byteField;
  int low, high;
};

constexpr DirectParameter Byte(int code, const char* name, uint8_t ExtractContext::*field) {
  return {code, name, nullptr, field, 0, 255};
}
constexpr DirectParameter Count(int code, const char* name, int ExtractContext::*field,
                                int high = INT_MAX) {
  return {code, name, field, nullptr, 0, high};
}
constexpr DirectParameter Flag(int code, const char* name, int ExtractContext::*field) {
  return {code, name, field, nullptr, INT_MIN, INT_MAX};
}

using C = ExtractContext;
// A row names its field once: the parameter's name is the field's.
#define VAMOR_FIELD(field) #field, &C::field
constexpr DirectParameter kDirectParameters[] = {
    Byte(kParamDisorderPassLimit, VAMOR_FIELD(disorderPassLimit)),
    Flag(kParamAdaptiveBinarize, VAMOR_FIELD(adaptiveBinarize)),
    Count(kParamBinRadiusSmall, VAMOR_FIELD(binRadiusSmall)),
    Count(kParamBinRadiusMid, VAMOR_FIELD(binRadiusMid)),
    Count(kParamBinRadiusLarge, VAMOR_FIELD(binRadiusLarge)),
    Byte(kParamDensityHigh, VAMOR_FIELD(densityHigh)),
    Byte(kParamDensityLow, VAMOR_FIELD(densityLow)),
    Byte(kParamPixelFlatLevel, VAMOR_FIELD(pixelFlatLevel)),
    Byte(kParamBlockFlatLevel, VAMOR_FIELD(blockFlatLevel)),
    Byte(kParamStructureLimit, VAMOR_FIELD(structureLimit)),
    Byte(kParamBlockDisorderLimit, VAMOR_FIELD(blockDisorderLimit)),
    Count(kParamFlowSmoothPasses, VAMOR_FIELD(flowSmoothPasses), kMaxFlowSmoothPasses),
    Byte(kParamRatioCap, VAMOR_FIELD(ratioCap)),
    Byte(kParamRatioFloor, VAMOR_FIELD(ratioFloor)),
    Count(kParamLevelBase, VAMOR_FIELD(levelBase)),
    Count(kParamLevelSpan, VAMOR_FIELD(levelSpan)),
    Count(kParamThinMaxIterations, VAMOR_FIELD(thinMaxIterations)),
    Flag(kParamOpposedPairFilter, VAMOR_FIELD(opposedPairFilter)),
    Flag(kParamGreyVerify, VAMOR_FIELD(greyVerify)),
    Count(kParamTemplateMaxMinutiae, VAMOR_FIELD(templateMaxMinutiae)),
    Flag(kParamTemplateSpreadByte, VAMOR_FIELD(templateSpreadByte)),
    Flag(kParamTemplateSingular, VAMOR_FIELD(templateSingular)),
    Count(kParamTemplateMaxSingular, VAMOR_FIELD(templateMaxSingular)),
    Flag(kParamTemplateCoresOnly, VAMOR_FIELD(templateCoresOnly)),
    Flag(kParamTemplateGrid, VAMOR_FIELD(templateGrid)),
    Count(kParamMeanRadius, VAMOR_FIELD(meanRadius)),
    Count(kParamContrastRadius, VAMOR_FIELD(contrastRadius)),
    Count(kParamDensityRadius, VAMOR_FIELD(densityRadius)),
    Count(kParamDensitySmoothRadius, VAMOR_FIELD(densitySmoothRadius)),
    Count(kParamFlowOrientRadius, VAMOR_FIELD(flowOrientRadius)),
    Count(kParamFlowSmoothRadius, VAMOR_FIELD(flowSmoothRadius)),
    Count(kParamCoherenceRadius, VAMOR_FIELD(coherenceRadius)),
    Count(kParamFlowDisorderRadius, VAMOR_FIELD(flowDisorderRadius)),
    Flag(kParamFlowSquared, VAMOR_FIELD(flowSquared)),
    Flag(kParamFillMaskHoles, VAMOR_FIELD(fillMaskHoles)),
    Flag(kParamGrowMask, VAMOR_FIELD(growMask)),
    Flag(kParamExtraSmoothing, VAMOR_FIELD(extraSmoothing)),
    Count(kParamSegmentRadius, VAMOR_FIELD(segmentRadius)),
    Flag(kParamReturnScore, VAMOR_FIELD(returnScore)),
};
#undef VAMOR_FIELD

// The codes that are not a single field, by name.
struct NamedCode {
  int code;
  const char* name;
};
constexpr NamedCode kNamedCodes[] = {{kParamTemplateSections, "templateSections"},
                                     {kParamProfile, "profile"}};

// Sets the field of a direct code; false for a code that is not one.
bool SetDirect(int code, int value, ExtractContext* c) {
  for (const DirectParameter& p : kDirectParameters) {
    if (p.code != code) continue;
    const int clamped = std::min(std::max(value, p.low), p.high);
    if (p.byteField != nullptr) {
      c->*p.byteField = static_cast<uint8_t>(clamped);
    } else {
      c->*p.intField = clamped;
    }
    return true;
  }
  return false;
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
    case kParamTemplateSections:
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
    // Codes taken and answered without an effect on the extraction.
    case 200:
    case 201:
    case 300:
    case 10002:
      return kResultOk;
    case 210:
      return (value >= 0 && value <= 2) ? kResultOk : kResultBadValue;
    case 220:
      return (value == 0 || value == 256) ? kResultOk : kResultBadValue;
    case kParamProfile:
      return ApplyProfile(value, c) ? kResultOk : kResultBadValue;
    default:
      break;
  }
  if (code == 20000 || code == 20001 || (code >= 20003 && code <= 20022)) return kResultOk;
  if (SetDirect(code, value, c)) return kResultOk;
  return kResultUnknownCode;
}

int ParameterCode(const char* name) {
  if (name == nullptr) return 0;
  for (const NamedCode& n : kNamedCodes) {
    if (std::strcmp(n.name, name) == 0) return n.code;
  }
  for (const DirectParameter& p : kDirectParameters) {
    if (std::strcmp(p.name, name) == 0) return p.code;
  }
  return 0;
}

std::vector<const char*> ParameterNames() {
  std::vector<const char*> names;
  for (const NamedCode& n : kNamedCodes) names.push_back(n.name);
  for (const DirectParameter& p : kDirectParameters) names.push_back(p.name);
  return names;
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
