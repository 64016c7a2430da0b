// Which resolution an image is scored at, from what its file states.
//
// Image libraries write placeholder densities when nobody sets one: 72 dpi
// (PNG, JPEG, TIFF), 96 dpi (BMP), 1 dpi, or a JFIF density with units 0
// that gives only the pixel aspect ratio. Scoring a 500 dpi scan at such a
// value shrinks it and gives a wrong score without a word, so by default a
// stated density is used only when it is plausible for a fingerprint
// scanner: at least kMinPlausibleDpi and not a known placeholder. Otherwise
// the fallback resolution applies and the source says the file's value was
// ignored.
//
// The rule, in order:
//   1. overrideDpi > 0 (--dpi, or a per-file value from a list): that value,
//      source overrideSource ("option" unless the caller names another).
//   2. The file states a density in a physical unit (dpi > 0):
//        policy kTrust:     that value, source "file";
//        policy kPlausible: that value, source "file", unless it is a
//                           placeholder (IsPlaceholderDpi) or below
//                           kMinPlausibleDpi: then defaultDpi, source
//                           "ignored-file".
//   3. The file states only an aspect ratio (unitless): under kPlausible
//      defaultDpi, source "ignored-file"; under kTrust "default", as a file
//      without a density.
//   4. Nothing stated: defaultDpi, source "default".
// Values above the extraction's range are not altered here: they reach the
// extraction, which refuses them with a cause naming the file's value.
#pragma once

namespace vamor_tool {

constexpr int kFallbackDpi = 500;
constexpr int kMinPlausibleDpi = 250;

enum class FileDpiPolicy {
  kPlausible,  // default: placeholders and implausible values are ignored
  kTrust,      // every stated value in a physical unit is used
};

// What a file says about its resolution, as the readers report it.
struct FileDensity {
  int dpi = 0;              // horizontal density in dots per inch, rounded; 0 when none
  bool unitless = false;    // a density without a physical unit (pixel aspect ratio only)
  const char* format = "";  // GreyImage::format of the file
};

struct ResolutionRule {
  FileDpiPolicy policy = FileDpiPolicy::kPlausible;
  int defaultDpi = kFallbackDpi;  // for files without a usable density
  int overrideDpi = 0;            // > 0: used for every file
  const char* overrideSource = "option";
};

// The resolution an image is processed at, and where it came from. Sources:
// the rule's overrideSource ("option"), "file", "ignored-file", "default".
struct Resolution {
  int dpi;
  const char* source;
  int fileDpi = 0;  // what the file stated (0 none), kept for warnings
};

// True for densities that image libraries write when nobody set one: 1, 72
// and 96 dpi in every format, and in WSQ 255, the "unknown" of -1 stored in
// a byte (fingerprint cards scanned at 500 ppi carry "PPI 255").
bool IsPlaceholderDpi(int dpi, const char* format);

Resolution ChooseResolution(const FileDensity& density, const ResolutionRule& rule);

}  // namespace vamor_tool
