// One conversion to 8-bit grey shared by every image reader, so that the
// same picture stored in two formats gives the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vamor_tool {

// Luma with the Rec. 601 weights, rounded: a grey pixel (r = g = b) keeps its value.
inline uint8_t LumaOf(unsigned r, unsigned g, unsigned b) {
  return static_cast<uint8_t>((299 * r + 587 * g + 114 * b + 500) / 1000);
}

// A pixel of straight (unassociated) alpha laid over a white background: the
// background of a fingerprint is light, so transparent areas read as empty.
inline uint8_t OverWhite(unsigned grey, unsigned alpha) {
  return static_cast<uint8_t>((grey * alpha + 255 * (255 - alpha) + 127) / 255);
}

// Converts `count` pixels of `channels` 8-bit samples each (1 grey, 2 grey and
// alpha, 3 RGB, 4 RGBA; straight alpha) to grey.
void SamplesToGrey(const uint8_t* samples, int channels, size_t count, uint8_t* grey);

}  // namespace vamor_tool
