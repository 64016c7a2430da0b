// Small drawn skeletons for the skeleton and minutiae tests: a raster of 255
// with ridge pixels (0) put in by straight strokes or ASCII pictures.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/row_image.h"

namespace vamor_test {

class Canvas {
 public:
  Canvas(int width, int height, uint8_t fill = 255)
      : width_(width), height_(height), image_(width, height) {
    Fill(fill);
  }
  // '#' ridge (0), anything else 255; every line the same length.
  static Canvas FromAscii(const std::vector<std::string>& rows) {
    Canvas c(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
    for (int y = 0; y < c.height_; ++y) {
      for (int x = 0; x < c.width_; ++x) c.image_[y][x] = rows[y][x] == '#' ? 0 : 255;
    }
    return c;
  }
  Canvas(Canvas&&) = default;

  int width() const { return width_; }
  int height() const { return height_; }
  vamor::RowImage image() const { return image_; }
  uint8_t* operator[](int y) const { return image_[y]; }

  void Fill(uint8_t v) {
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) image_[y][x] = v;
    }
  }
  void Set(int x, int y, uint8_t v = 0) { image_[y][x] = v; }
  bool Ridge(int x, int y) const { return image_[y][x] == 0; }

  // Straight stroke of ridge pixels from (x1, y1) to (x2, y2), both included:
  // horizontal, vertical or at 45 degrees, so the pixels are unambiguous.
  void Stroke(int x1, int y1, int x2, int y2) {
    const int dx = x2 > x1 ? 1 : (x2 < x1 ? -1 : 0);
    const int dy = y2 > y1 ? 1 : (y2 < y1 ? -1 : 0);
    ASSERT_TRUE(dx == 0 || dy == 0 || (x2 - x1) * dy == (y2 - y1) * dx);
    for (int x = x1, y = y1;; x += dx, y += dy) {
      image_[y][x] = 0;
      if (x == x2 && y == y2) break;
    }
  }
  // Ridge pixels at the given positions.
  void Points(const std::vector<std::pair<int, int>>& points) {
    for (const auto& p : points) image_[p.second][p.first] = 0;
  }

  int RidgeCount() const {
    int n = 0;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) n += image_[y][x] == 0;
    }
    return n;
  }
  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    for (int y = 0; y < height_; ++y) out.insert(out.end(), image_[y], image_[y] + width_);
    return out;
  }
  // ASCII picture of the ridge pixels, for readable failure messages.
  std::string Picture() const {
    std::string s;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) s += image_[y][x] == 0 ? '#' : '.';
      s += '\n';
    }
    return s;
  }

 private:
  int width_;
  int height_;
  vamor::ScopedRowImage image_;
};

// A FlowMask: all foreground with orientation `orientation`.
inline Canvas ForegroundMask(int width, int height, uint8_t orientation = 0) {
  return Canvas(width, height, orientation);
}

}  // namespace vamor_test
