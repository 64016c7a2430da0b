// Small rasters for the conditioning tests.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <vector>

#include "core/row_image.h"

namespace vamor_test {

// A raster that owns its rows, built from a pixel function.
class Raster {
 public:
  Raster(int width, int height, const std::function<int(int, int)>& pixel = nullptr)
      : width_(width), height_(height), rows_(width, height) {
    if (pixel) {
      // Calls pixel row by row from the left, so a callback that draws from a seeded generator
      // gives the same raster on every run.
      for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) rows_.get()[y][x] = static_cast<uint8_t>(pixel(x, y));
    }
  }
  // Copies the pixels into rows of its own, so a saved copy stays unchanged when the library
  // writes into the other raster.
  Raster(const Raster& other) : Raster(other.width_, other.height_) {
    vamor::CopyRowImage(width_, height_, other.rows_.get(), rows_.get());
  }
  Raster& operator=(const Raster& other) {
    if (this != &other) {
      // Copying first means that a failed allocation leaves this raster as it was; sizes and rows
      // then change together.
      Raster copy(other);
      width_ = copy.width_;
      height_ = copy.height_;
      rows_ = std::move(copy.rows_);
    }
    return *this;
  }
  // Although const, it hands out writable rows: the reference code stores pixels through it.
  vamor::RowImage get() const { return rows_.get(); }
  operator vamor::RowImage() const { return rows_.get(); }
  uint8_t at(int x, int y) const { return rows_.get()[y][x]; }
  int width() const { return width_; }
  int height() const { return height_; }
  bool operator==(const Raster& o) const {
    // Sizes come first because at() does not check its coordinates.
    if (width_ != o.width_ || height_ != o.height_) return false;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x)
        if (at(x, y) != o.at(x, y)) return false;
    return true;
  }

 private:
  int width_;
  int height_;
  vamor::ScopedRowImage rows_;
};

inline Raster RandomRaster(int width, int height, unsigned seed, int lo = 0, int hi = 255) {
  // Both ends, lo and hi, can occur.
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  return Raster(width, height, [&](int, int) { return d(rng); });
}

// Binary ridge-like pattern: dark bands of a slowly turning orientation.
inline Raster RidgePattern(int width, int height) {
  return Raster(width, height, [](int x, int y) {
    // Phases 0 to 7 of 18 give dark values of 40 to 69, the others light values of 186 to 210.
    const int phase = (x * 3 + y * 2 + (x * y) / 40) % 18;
    return phase < 8 ? 40 + (x + y) % 30 : 210 - (x * 7 + y) % 25;
  });
}

}  // namespace vamor_test
