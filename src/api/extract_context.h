// The parameter block that steers one extraction, its numeric parameter codes
// and capture profiles.
#pragma once

#include <cstdint>
#include <vector>

#include "extract/context_record.h"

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

// Parameter codes of SetExtractParam. Code 110 chooses the template's
// optional sections, 1000 applies a capture profile; each code from 10000 sets
// the field of the same name.
constexpr int kParamTemplateSections = 110;
constexpr int kParamProfile = 1000;
constexpr int kParamDisorderPassLimit = 10000;
constexpr int kParamAdaptiveBinarize = 10001;
constexpr int kParamBinRadiusSmall = 10003;
constexpr int kParamBinRadiusMid = 10004;
constexpr int kParamBinRadiusLarge = 10005;
constexpr int kParamDensityHigh = 10006;
constexpr int kParamDensityLow = 10007;
constexpr int kParamPixelFlatLevel = 10008;
constexpr int kParamBlockFlatLevel = 10009;
constexpr int kParamStructureLimit = 10010;
constexpr int kParamBlockDisorderLimit = 10011;
constexpr int kParamFlowSmoothPasses = 10012;
constexpr int kParamRatioCap = 10013;
constexpr int kParamRatioFloor = 10014;
constexpr int kParamLevelBase = 10015;
constexpr int kParamLevelSpan = 10016;
constexpr int kParamThinMaxIterations = 10017;
constexpr int kParamOpposedPairFilter = 10018;
constexpr int kParamGreyVerify = 10019;
constexpr int kParamTemplateMaxMinutiae = 10020;
constexpr int kParamTemplateSpreadByte = 10021;
constexpr int kParamTemplateSingular = 10022;
constexpr int kParamTemplateMaxSingular = 10023;
constexpr int kParamTemplateCoresOnly = 10024;
constexpr int kParamTemplateGrid = 10025;
constexpr int kParamMeanRadius = 10026;
constexpr int kParamContrastRadius = 10027;
constexpr int kParamDensityRadius = 10028;
constexpr int kParamDensitySmoothRadius = 10029;
constexpr int kParamFlowOrientRadius = 10030;
constexpr int kParamFlowSmoothRadius = 10031;
constexpr int kParamCoherenceRadius = 10032;
constexpr int kParamFlowDisorderRadius = 10033;
constexpr int kParamFlowSquared = 10034;
constexpr int kParamFillMaskHoles = 10035;
constexpr int kParamGrowMask = 10036;
constexpr int kParamExtraSmoothing = 10037;
constexpr int kParamSegmentRadius = 10038;
constexpr int kParamReturnScore = 11000;

// Most flow-smoothing passes (code 10012) a context takes: every pass is a
// full estimate-and-filter sweep of the image (about 70 ms at the largest
// image size), so the count is the one parameter whose value multiplies the
// work. Sixteen is eight times what any profile uses; larger values are
// taken as 16, in the way negative counts are taken as 0.
constexpr int kMaxFlowSmoothPasses = 16;

// A new context with profile 0 and the output defaults (grid and spread byte
// on, returnScore off); nullptr when memory runs out.
ExtractContext* CreateExtractContext();
void FreeExtractContext(ExtractContext* context);
// Sets parameter `code` (or applies profile `value` for code 1000). A null
// context means the process-wide default context. Returns 0 or a negative code.
int SetExtractParam(int code, int value, ExtractContext* context);

// Parameters by name: each code from 10000 is named after the field it sets
// ("flowSmoothPasses" for 10012), 110 is "templateSections" and 1000
// "profile". ParameterCode gives the code of a name, 0 for a name that is not
// one; ParameterNames lists every name, 110 and 1000 first, then by code.
int ParameterCode(const char* name);
std::vector<const char*> ParameterNames();

// The process-wide context, or nullptr when it does not exist.
ExtractContext* DefaultContext();
// Load and unload hooks: create and release the default context. Create
// returns false when it could not be made.
bool CreateDefaultContext();
bool ReleaseDefaultContext();

}  // namespace vamor
