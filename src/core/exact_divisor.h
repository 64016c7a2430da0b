// Division by a divisor fixed in advance through one multiplication and one
// shift, for the per-pixel means and ratios whose divisors come from a small
// set (window spans, pixel counts) known before the pixels are visited.
#pragma once

#include <cstdint>

namespace vamor {

// The mean of a full 3x3 window in 16-bit lanes, where no 64-bit product is
// at hand: floor(n / 9) = (n * kNinthMultiplier) >> 16 for every n below
// 2^15 (nine bytes sum to at most 2295). As 9 * 7282 = 2^16 + 2, the product
// over 2^16 is n / 9 + 2n / (9 * 2^16), which exceeds n / 9 by less than 1/9
// for n < 2^15: too little to pass the next integer, since the fraction of
// n / 9 is at most 8/9.
constexpr int kNinthMultiplier = 7282;

// floor(n / d) for a divisor 1 <= d < 2^32 and every dividend 0 <= n < 2^31.
// With L = ceil(log2 d), s = 31 + L and m = floor(2^s / d) + 1, the product
// n * m / 2^s exceeds n / d by less than n / 2^s < 2^-L <= 1 / d, too little
// to reach the next integer; n * m stays below 2^64.
class ExactDivisor {
 public:
  ExactDivisor() = default;  // divides by 1
  explicit ExactDivisor(uint32_t d) {
    // L is the bit length of d - 1, found in five halving steps: the windows
    // construct a divisor per output row.
    uint32_t v = d - 1;
    int l = 0;
    for (int step = 16; step > 0; step /= 2) {
      if ((v >> step) != 0) {
        v >>= step;
        l += step;
      }
    }
    l += static_cast<int>(v);
    shift_ = 31 + l;
    multiplier_ = (uint64_t{1} << shift_) / d + 1;
  }
  uint32_t Divide(uint32_t n) const {
    return static_cast<uint32_t>((static_cast<uint64_t>(n) * multiplier_) >> shift_);
  }
  // For the vector forms of Divide (DivideLanes in core/simd_sse2.h and
  // core/simd_avx2.h).
  uint64_t multiplier() const { return multiplier_; }
  int shift() const { return shift_; }

 private:
  uint64_t multiplier_ = (uint64_t{1} << 31) + 1;
  int shift_ = 31;
};

// floor(n / d) for a divisor 1 <= d < 2^15 and every dividend 0 <= n < 2^16
// (the sums of windows of at most 257 bytes), with a 32-bit multiplier and a
// fixed shift, so that 32-bit targets multiply once and build the divisor
// without a 64-bit division. With m = floor(2^31 / d) + 1, m d exceeds 2^31
// by at most d, so n m / 2^31 exceeds n / d by at most n / 2^31 < 2^-15 <
// 1 / d: too little to reach the next integer.
class ShortDivisor {
 public:
  ShortDivisor() = default;  // divides by 1
  explicit ShortDivisor(uint32_t d) : multiplier_((uint32_t{1} << 31) / d + 1) {}
  uint32_t Divide(uint32_t n) const {
    return static_cast<uint32_t>((static_cast<uint64_t>(n) * multiplier_) >> 31);
  }

 private:
  uint32_t multiplier_ = (uint32_t{1} << 31) + 1;
};

}  // namespace vamor
