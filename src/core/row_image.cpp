#include "core/row_image.h"

#include <cstdint>
#include <cstring>

#include "core/allocation.h"

namespace vamor {

RowImage AllocRowImage(int width, int height) {
  size_t rowCount = height > 0 ? static_cast<size_t>(height) : 0;
  size_t rowBytes = width > 0 ? static_cast<size_t>(width) : 0;
  // The row array's size must not wrap where size_t is 32 bits wide.
  if (rowCount > SIZE_MAX / sizeof(uint8_t*)) return nullptr;
  auto rows = static_cast<RowImage>(ZeroAlloc(rowCount * sizeof(uint8_t*)));
  if (rows == nullptr) return nullptr;
  for (size_t y = 0; y < rowCount; ++y) {
    rows[y] = static_cast<uint8_t*>(ZeroAlloc(rowBytes));
    if (rows[y] == nullptr) {
      FreeRowImage(rows, static_cast<int>(y));
      return nullptr;
    }
  }
  return rows;
}

void FreeRowImage(RowImage rows, int height) {
  if (rows == nullptr) return;
  for (int y = 0; y < height; ++y) ReleaseAlloc(rows[y]);
  ReleaseAlloc(rows);
}

void CopyRowImage(int width, int height, const uint8_t* const* src, RowImage dst) {
  if (width <= 0) return;
  for (int y = 0; y < height; ++y) std::memcpy(dst[y], src[y], static_cast<size_t>(width));
}

}  // namespace vamor
