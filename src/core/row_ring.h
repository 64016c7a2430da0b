// The one ring of rows: copies of the most recent rows of a raster (or rows
// a pass computes, such as block sums), for passes that write their results
// in place while still reading the rows as they were when the pass began.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/scratch_vector.h"

namespace vamor {

// Row r lives in slot r % slots. T is the element type of a row.
template <typename T>
class BasicRowRing {
 public:
  // Up to `slots` rows of `width` elements (fewer slots when the raster has
  // fewer rows than that, at least one).
  BasicRowRing(int width, int height, int slots)
      : width_(width > 0 ? static_cast<size_t>(width) : 0),
        height_(height),
        slots_(slots < height ? (slots > 0 ? slots : 1) : (height > 0 ? height : 1)),
        buffer_(static_cast<size_t>(slots_) * width_),
        held_(static_cast<size_t>(slots_), -1) {}

  // The storage of row r, for rows a pass computes; r >= 0.
  T* Slot(int r) { return buffer_.data() + static_cast<size_t>(r % slots_) * width_; }
  // Row r as copied or computed; only rows among the last `slots` put in.
  const T* Row(int r) const { return buffer_.data() + static_cast<size_t>(r % slots_) * width_; }

  // Copies source rows from the first not yet copied through `last`
  // (clipped to the raster), each over the oldest copy.
  void FillThrough(const T* const* source, int last) {
    if (last >= height_) last = height_ - 1;
    for (; next_ <= last; ++next_) Copy(source, next_);
  }
  // The same for rows a pass computes from the raster's rows as they are:
  // compute(r, slot) writes row r into its slot, from the first row not yet
  // put in through `last` (clipped to the raster).
  template <typename Compute>
  void ComputeThrough(int last, Compute compute) {
    if (last >= height_) last = height_ - 1;
    for (; next_ <= last; ++next_) {
      compute(next_, Slot(next_));
      held_[static_cast<size_t>(next_ % slots_)] = next_;
    }
  }
  // Row r, copied from source unless its slot already holds it: for passes
  // that skip rows, where a row is copied on first use, while still as it
  // was when the pass began.
  const T* Hold(const T* const* source, int r) {
    if (held_[static_cast<size_t>(r % slots_)] != r) Copy(source, r);
    return Row(r);
  }
  // Forgets every copy, for a new pass over the raster.
  void Restart() {
    next_ = 0;
    std::fill(held_.begin(), held_.end(), -1);
  }

 private:
  void Copy(const T* const* source, int r) {
    std::memcpy(Slot(r), source[r], width_ * sizeof(T));
    held_[static_cast<size_t>(r % slots_)] = r;
  }

  size_t width_;
  int height_;
  int slots_;
  int next_ = 0;
  ScratchVector<T> buffer_;
  ScratchVector<int> held_;  // the row each slot holds, -1 for none
};

using RowRing = BasicRowRing<uint8_t>;

}  // namespace vamor
