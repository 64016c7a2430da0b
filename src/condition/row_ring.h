// A ring of copies of the most recent input rows of a raster, for passes that
// write their results in place while still reading the input as it was when
// the pass began.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/row_image.h"

namespace vamor {

class RowRing {
 public:
  // Keeps up to `slots` rows (fewer when the raster has fewer rows).
  RowRing(int width, int height, int slots)
      : width_(width),
        height_(height),
        slots_(slots < height ? slots : height),
        buffer_(static_cast<size_t>(slots_ > 0 ? slots_ : 0) * static_cast<size_t>(width)),
        view_(static_cast<size_t>(height > 0 ? height : 0), nullptr) {}

  // Copies source rows up to `last` (clipped to the raster) that are not yet
  // in the ring, each over the oldest copy.
  void FillThrough(const RowImage source, int last) {
    if (last >= height_) last = height_ - 1;
    for (; next_ <= last; ++next_) {
      uint8_t* slot = &buffer_[static_cast<size_t>(next_ % slots_) * static_cast<size_t>(width_)];
      std::memcpy(slot, source[next_], static_cast<size_t>(width_));
      view_[next_] = slot;
    }
  }

  // Row-pointer view indexed by source row: entry r is valid while row r is
  // among the last `slots` rows copied in.
  RowImage rows() { return view_.data(); }

 private:
  int width_;
  int height_;
  int slots_;
  int next_ = 0;
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t*> view_;
};

}  // namespace vamor
