#include "core/row_image.h"

#include <cstdint>
#include <cstring>

#include "core/allocation.h"

namespace vamor {
namespace {

// One block per raster: the row table, then the rows, the first on a 16-byte
// boundary and each next one `stride` bytes on. The stride is the width
// (plus the gap RowGapBytes asks for) rounded up to an odd multiple of 16:
// rows a power of two apart would share cache sets whenever a pass reads a
// column of them.
RowImage TakeRowImage(int width, int height, bool zeroed) {
  const size_t rowCount = height > 0 ? static_cast<size_t>(height) : 0;
  const size_t rowBytes = width > 0 ? static_cast<size_t>(width) : 0;
  const size_t stride = (((rowBytes + RowGapBytes() + 15) / 16) | 1) * 16;
  // The block's size must not wrap where size_t is 32 bits wide.
  if (rowCount > SIZE_MAX / sizeof(uint8_t*)) return nullptr;
  const size_t tableBytes = rowCount * sizeof(uint8_t*);
  if (rowCount > (SIZE_MAX - tableBytes - 15) / stride) return nullptr;
  const size_t bytes = tableBytes + 15 + rowCount * stride;
  void* block = TakeBlock(bytes);
  if (block == nullptr) return nullptr;
  auto rows = static_cast<RowImage>(block);
  const uintptr_t tableEnd = reinterpret_cast<uintptr_t>(block) + tableBytes;
  uint8_t* row = static_cast<uint8_t*>(block) + tableBytes + ((16 - tableEnd % 16) % 16);
  // The rows lie end to end, gaps included, so one fill clears them all.
  if (zeroed) std::memset(row, 0, static_cast<size_t>(static_cast<uint8_t*>(block) + bytes - row));
  for (size_t y = 0; y < rowCount; ++y, row += stride) {
    rows[y] = row;
    MarkUnusable(row + rowBytes, stride - rowBytes);
  }
  return rows;
}

}  // namespace

RowImage AllocRowImage(int width, int height) {
  return TakeRowImage(width, height, true);
}

RowImage AllocRowImageForOverwrite(int width, int height) {
  return TakeRowImage(width, height, false);
}

void FreeRowImage(RowImage rows, int /*height*/) {
  GiveBlock(rows);
}

void CopyRowImage(int width, int height, const uint8_t* const* src, RowImage dst) {
  if (width <= 0) return;
  for (int y = 0; y < height; ++y) std::memcpy(dst[y], src[y], static_cast<size_t>(width));
}

}  // namespace vamor
