/*
 * Picks a scoring resolution by trying override, stated density and fallback in turn; the first
 * match returns.
 */
#include "resolution_rule.h"

#include <cstring>

namespace vamor_tool {

bool IsPlaceholderDpi(int dpi, const char* format) {
  // 255 clears the minimum of 250, so only this test rejects it for WSQ.
  return dpi == 1 || dpi == 72 || dpi == 96 || (dpi == 255 && std::strcmp(format, "wsq") == 0);
}

Resolution ChooseResolution(const FileDensity& density, const ResolutionRule& rule) {
  if (rule.overrideDpi > 0) return {rule.overrideDpi, rule.overrideSource, density.dpi};
  const bool trust = rule.policy == FileDpiPolicy::kTrust;
  if (density.dpi > 0) {
    // A stated 300 passes under either policy, 96 only under trust.
    if (trust ||
        (density.dpi >= kMinPlausibleDpi && !IsPlaceholderDpi(density.dpi, density.format))) {
      return {density.dpi, "file", density.dpi};
    }
    return {rule.defaultDpi, "ignored-file", density.dpi};
  }
  if (density.unitless && !trust) return {rule.defaultDpi, "ignored-file", 0};
  return {rule.defaultDpi, "default", 0};
}

}  // namespace vamor_tool
