// ExtractTemplate with fuzzer-chosen resolution, size, profile, parameter
// codes and values, and pixels.
//
// Input: dpi word, width word, height word, profile byte, settings count
// byte (low three bits), then per setting a code byte and a value, then
// pixels. The template buffer holds exactly TemplateSizeBound(context)
// bytes, so a template longer than the bound is a heap overflow; a failed
// call must leave the buffer and the length as they were.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "fuzz_input.h"
#include "template/template_encoder.h"

namespace {

using vamor_fuzz::FuzzInput;

const int kProfiles[] = {0,   100, 200, 300,  400,  500,  600, 700,
                         800, 810, 900, 1000, 1100, 1200, 150, -1};

// Every listed code and a few that are not (reserved, unknown).
int PickCode(uint8_t b) {
  if (b < 39) return 10000 + b;
  switch (b % 12) {
    case 0:
      return 11000;
    case 1:
      return 110;
    case 2:
      return 1000;
    case 3:
      return 200;
    case 4:
      return 210;
    case 5:
      return 220;
    case 6:
      return 20005;
    case 7:
      return 0;
    case 8:
      return 12;
    case 9:
      return 5;
    case 10:
      return 10039;
    default:
      return 11001;
  }
}

// Mostly small values, sometimes byte-range, sometimes any 32-bit value.
int PickValue(FuzzInput& in) {
  const uint8_t kind = in.Byte();
  if (kind < 160) return static_cast<int>(in.Byte() % 64) - 8;
  if (kind < 224) return static_cast<int>(in.Word() % 600) - 40;
  return in.Int();
}

int ClampInt(int v, int lo, int hi) {
  return std::min(std::max(v, lo), hi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vamor;
  FuzzInput in(data, size);
  const uint16_t dpiWord = in.Word();
  // 0..5199 covers both ends of the accepted 50..5000 and beyond them.
  const int dpi = dpiWord >= 0xfffe ? (dpiWord == 0xfffe ? INT32_MIN : INT32_MAX) : dpiWord % 5200;
  const int width = vamor_fuzz::DecodeSide(in.Word());
  const int height = vamor_fuzz::DecodeSide(in.Word());
  const int profile = kProfiles[in.Byte() % (sizeof(kProfiles) / sizeof(kProfiles[0]))];
  const int settings = in.Byte() & 7;

  ExtractContext* context = CreateExtractContext();
  if (context == nullptr) return 0;
  int r = SetExtractParam(kParamProfile, profile, context);
  if (r != kResultOk && r != kResultBadValue) std::abort();
  for (int i = 0; i < settings; ++i) {
    const int code = PickCode(in.Byte());
    int value = PickValue(in);
    // Passes and thinning iterations cost time in proportion to their value
    // by design; bounding them keeps each input fast.
    if (code == 10012) value = ClampInt(value, -1, 4);
    if (code == 10017) value = ClampInt(value, -1, 40);
    r = SetExtractParam(code, value, context);
    if (r != kResultOk && r != kResultBadValue && r != kResultUnknownCode &&
        r != kResultReservedCode) {
      std::abort();
    }
  }

  int newWidth = 0;
  int newHeight = 0;
  const bool sized =
      dpi >= kMinDpi && dpi <= kMaxDpi && NormalizedSize(width, height, dpi, &newWidth, &newHeight);
  const int64_t area = static_cast<int64_t>(width) * height;
  std::vector<uint8_t> pixels;
  if (sized) {
    if (area > vamor_fuzz::kMaxFuzzPixels ||
        static_cast<int64_t>(newWidth) * newHeight > vamor_fuzz::kMaxFuzzPixels) {
      FreeExtractContext(context);
      return 0;
    }
    pixels = vamor_fuzz::FillPixels(in, static_cast<size_t>(area));
  } else {
    // Rejected sizes get only what is left of the input: any pixel read
    // before the size check runs off this buffer.
    pixels.assign(in.Rest(), in.Rest() + in.Remaining());
  }

  const int bound = TemplateSizeBound(*context);
  if (bound <= 0 || bound > kMaxTemplateBytes) std::abort();
  std::vector<uint8_t> out(static_cast<size_t>(bound), 0xa5);
  int outLen = -7;
  const int returnScore = context->returnScore;
  const int result = ExtractTemplate(width, height, pixels.empty() ? nullptr : pixels.data(), dpi,
                                     out.data(), &outLen, context);
  FreeExtractContext(context);

  const bool wrote = result == kResultOk || result == kResultNotPassed ||
                     (returnScore != 0 && result >= 0 && result <= 255);
  if (wrote) {
    if (!sized) std::abort();
    if (outLen <= 0 || outLen > bound) std::abort();
    if (out[1] > 120) std::abort();
  } else {
    if (result != kResultBadResolution && result != kResultBadImage &&
        result != kResultOutOfMemory) {
      std::abort();
    }
    if (sized && result != kResultOutOfMemory) std::abort();
    if (outLen != -7) std::abort();
    for (uint8_t b : out) {
      if (b != 0xa5) std::abort();
    }
  }
  return 0;
}
