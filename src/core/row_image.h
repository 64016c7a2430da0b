// Rasters: an image is an array of `height` row pointers, each to a
// zero-filled row of `width` bytes (or, for a raster its first writer fills
// whole, a row of whatever the block held). Pixel (x, y) is image[y][x]. The table
// and the rows are one block (core/allocation.h), so a raster costs one
// allocation, or none when its thread has a fitting block kept.
#pragma once

#include <cstdint>
#include <new>

namespace vamor {

using RowImage = uint8_t**;

// Allocates `height` zero-filled rows of `width` bytes, each starting on a
// 16-byte boundary. Returns nullptr when memory runs out (nothing stays
// allocated then).
RowImage AllocRowImage(int width, int height);
// The same without the zero fill, for a raster whose every pixel is written
// before any is read (a copy, a resampling): its rows hold what the block
// held before, which may be an earlier call's pixels.
RowImage AllocRowImageForOverwrite(int width, int height);
// Releases the raster: the table with its rows, whatever `height` is.
void FreeRowImage(RowImage rows, int height);
// Copies `width` bytes of each of the `height` rows of src into dst.
void CopyRowImage(int width, int height, const uint8_t* const* src, RowImage dst);

// Owner of one raster for the length of a scope. Allocation failure throws
// std::bad_alloc, which the library entry turns into an error result.
class ScopedRowImage {
 public:
  // Whether the rows start zero-filled or as the block held them.
  enum Contents { kZeroed, kForOverwrite };

  ScopedRowImage() = default;
  ScopedRowImage(int width, int height, Contents contents = kZeroed)
      : height_(height),
        rows_(contents == kZeroed ? AllocRowImage(width, height)
                                  : AllocRowImageForOverwrite(width, height)) {
    if (rows_ == nullptr) throw std::bad_alloc();
  }
  ~ScopedRowImage() { Reset(); }
  ScopedRowImage(const ScopedRowImage&) = delete;
  ScopedRowImage& operator=(const ScopedRowImage&) = delete;
  ScopedRowImage(ScopedRowImage&& other) noexcept : height_(other.height_), rows_(other.rows_) {
    other.rows_ = nullptr;
  }
  ScopedRowImage& operator=(ScopedRowImage&& other) noexcept {
    if (this != &other) {
      Reset();
      height_ = other.height_;
      rows_ = other.rows_;
      other.rows_ = nullptr;
    }
    return *this;
  }
  void Reset() {
    if (rows_ != nullptr) FreeRowImage(rows_, height_);
    rows_ = nullptr;
  }
  RowImage get() const { return rows_; }
  operator RowImage() const { return rows_; }
  explicit operator bool() const { return rows_ != nullptr; }

 private:
  int height_ = 0;
  RowImage rows_ = nullptr;
};

}  // namespace vamor
