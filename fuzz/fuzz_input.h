// Reads the fields of a fuzzer input in order. Past the end every field is
// zero, so any byte string, even an empty one, is a valid input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace vamor_fuzz {

class FuzzInput {
 public:
  FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() {
    uint16_t lo = Byte();
    return static_cast<uint16_t>(lo | (Byte() << 8));
  }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    int32_t s;
    std::memcpy(&s, &v, sizeof(s));
    return s;
  }

  size_t Remaining() const { return size_ - pos_; }
  const uint8_t* Rest() const { return data_ + pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Image sides a caller might pass: most words give 0..kMaxFuzzSide; the top
// sixteen pick sizes that sit on the library's limits or break them.
constexpr int kMaxFuzzSide = 256;
inline int DecodeSide(uint16_t word) {
  static const int kHostile[16] = {-1,   0,    1,     15,      16,      17,        2047,      2048,
                                   2049, 4096, 46341, 1 << 23, 1 << 24, INT32_MIN, INT32_MAX, 5000};
  if (word >= 0xfff0) return kHostile[word - 0xfff0];
  return word % (kMaxFuzzSide + 1);
}

// width * height pixels: the remaining input, repeated when it is shorter
// (a short pattern then becomes stripes), all zero when nothing is left.
inline std::vector<uint8_t> FillPixels(const FuzzInput& in, size_t count) {
  std::vector<uint8_t> pixels(count, 0);
  const size_t n = in.Remaining();
  if (n == 0) return pixels;
  const uint8_t* src = in.Rest();
  for (size_t i = 0; i < count; ++i) pixels[i] = src[i % n];
  return pixels;
}

// The largest image the fuzzers hand to a full extraction: larger ones only
// slow the search without reaching code that smaller ones cannot.
constexpr int64_t kMaxFuzzPixels = int64_t{1} << 15;

}  // namespace vamor_fuzz
