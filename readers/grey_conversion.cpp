/*
 * Reduces interleaved 8-bit samples to grey, choosing the loop by channel count once per call.
 */
#include "grey_conversion.h"

namespace vamor_tool {

void SamplesToGrey(const uint8_t* s, int channels, size_t count, uint8_t* grey) {
  switch (channels) {
    case 1:
      for (size_t i = 0; i < count; ++i) grey[i] = s[i];
      break;
    case 2:
      for (size_t i = 0; i < count; ++i, s += 2) grey[i] = OverWhite(s[0], s[1]);
      break;
    case 3:
      for (size_t i = 0; i < count; ++i, s += 3) grey[i] = LumaOf(s[0], s[1], s[2]);
      break;
    // Every other count is read as four samples a pixel: colour becomes luma before alpha applies.
    default:
      for (size_t i = 0; i < count; ++i, s += 4) {
        grey[i] = OverWhite(LumaOf(s[0], s[1], s[2]), s[3]);
      }
      break;
  }
}

}  // namespace vamor_tool
