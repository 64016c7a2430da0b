// Table-driven thinning: two parallel sub-passes per iteration peel ridges
// from opposite sides until they are one pixel wide.
#include <cstring>

#include "core/row_ring.h"
#include "core/scratch_vector.h"
#include "core/simd.h"
#include "minutiae/minutiae.h"
#include "minutiae/minutiae_kernels.h"

namespace vamor {
namespace {

struct DeleteTable {
  uint8_t entry[256];
  DeleteTable() : entry() {
    // Every listed code has 3 to 7 ridge neighbours, so line ends and inner
    // pixels of a one-pixel 8-connected line are never removed.
    static const int kRemovable[] = {7,   14,  15,  28,  30,  31,  56,  60,  62,  63,  67,  88,
                                     97,  99,  112, 120, 124, 126, 131, 135, 143, 159, 191, 193,
                                     195, 208, 216, 224, 225, 227, 240, 248, 252, 254};
    for (int code : kRemovable) entry[code] = 1;
    for (int code : kRemovable) bitmap[code >> 3] |= static_cast<uint8_t>(1 << (code & 7));
  }
  uint8_t bitmap[32] = {};  // bit code % 8 of byte code / 8 set for each listed code
};

const DeleteTable& GetDeleteTable() {
  static const DeleteTable table;
  return table;
}

// Neighbourhood code of sub-pass A: bits 7..0 = NW, W, SW, S, SE, E, NE, N.
// Sub-pass B reads the neighbourhood turned by half a turn: bits 7..0 = SE,
// E, NE, N, NW, W, SW, S. Bit weights of the neighbours N, NE, E, SE, S, SW,
// W, NW in that order:
constexpr uint8_t kBitOf[2][8] = {{1, 2, 4, 8, 16, 32, 64, 128}, {16, 32, 64, 128, 1, 2, 4, 8}};

inline int SubPassCode(const uint8_t* above, const uint8_t* row, const uint8_t* below, int x,
                       const uint8_t* bit) {
  return (above[x] == 0) * bit[0] | (above[x + 1] == 0) * bit[1] | (row[x + 1] == 0) * bit[2] |
         (below[x + 1] == 0) * bit[3] | (below[x] == 0) * bit[4] | (below[x - 1] == 0) * bit[5] |
         (row[x - 1] == 0) * bit[6] | (above[x - 1] == 0) * bit[7];
}

// One sub-pass; returns the number of pixels removed. A row whose visit
// removes nothing keeps its flag set and is never visited again by this
// sub-pass, even when later removals next to it would make pixels removable.
int ThinSubPass(int width, int height, RowImage image, bool turned, uint8_t* settled,
                RowRing* ring) {
  const uint8_t* table = GetDeleteTable().entry;
  const uint8_t* bit = kBitOf[turned ? 1 : 0];
  const uint8_t* bitmap = GetDeleteTable().bitmap;
  const SimdLevel simd = ActiveSimdLevel();
  // The rows around each visited row as they were when the sub-pass began:
  // a row is copied on first use, before the sub-pass can have changed it
  // (rows are visited in increasing order, and a visited row was copied as
  // the centre of its own visit).
  ring->Restart();
  int removed = 0;
  for (int y = 1; y <= height - 2; ++y) {
    if (settled[y] != 0) continue;
    const uint8_t* above = ring->Hold(image, y - 1);
    const uint8_t* row = ring->Hold(image, y);
    const uint8_t* below = ring->Hold(image, y + 1);
    uint8_t* out = image[y];
    // Every code is taken from the rows as they were when the sub-pass began.
    int rowRemoved = 0;
    int x = 1;
    if constexpr (kAvx512Forms) {
      if (simd >= SimdLevel::Avx512) {
        x = ThinRowAvx512(width, above, row, below, out, bit, bitmap, x, &rowRemoved);
      }
    }
    // The forms below start only where the row is not done yet (the AVX-512
    // form does it whole), sparing their set-up.
    if constexpr (kAvx2Forms) {
      if (simd >= SimdLevel::Avx2 && x <= width - 2) {
        x = ThinRowAvx2(width, above, row, below, out, bit, bitmap, x, &rowRemoved);
      }
    }
    if constexpr (kSse2Forms) {
      if (simd != SimdLevel::Plain && x <= width - 2) {
        x = ThinRowSse2(width, above, row, below, out, bit, table, x, &rowRemoved);
      }
    }
    for (; x <= width - 2; ++x) {
      const int removable = row[x] == 0 && table[SubPassCode(above, row, below, x, bit)] != 0;
      out[x] = removable ? 255 : out[x];
      rowRemoved += removable;
    }
    settled[y] = rowRemoved == 0;
    removed += rowRemoved;
  }
  return removed;
}

}  // namespace

const uint8_t (&ThinDeleteTable)[256] = GetDeleteTable().entry;

void ThinSkeleton(int width, int height, RowImage image, int maxIterations) {
  if (width <= 2 || height <= 2 || maxIterations <= 0) return;
  RowRing ring(width, height, 3);
  ScratchVector<uint8_t> settledA(static_cast<size_t>(height), 0);
  ScratchVector<uint8_t> settledB(static_cast<size_t>(height), 0);
  for (int iteration = 0; iteration < maxIterations; ++iteration) {
    int removed = ThinSubPass(width, height, image, false, settledA.data(), &ring);
    removed += ThinSubPass(width, height, image, true, settledB.data(), &ring);
    if (removed == 0) break;
  }
}

}  // namespace vamor
