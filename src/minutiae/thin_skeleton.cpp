// Table-driven thinning: two parallel sub-passes per iteration peel ridges
// from opposite sides until they are one pixel wide.
#include <cstring>
#include <vector>

#include "minutiae/minutiae.h"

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
  }
};

const DeleteTable& GetDeleteTable() {
  static const DeleteTable table;
  return table;
}

// The three rows around the one being processed, as they were when the
// sub-pass began. Row r lives in slot r % 3; a row is copied on first use,
// before the sub-pass can have changed it: rows are processed in increasing
// order, and a processed row was copied as the centre of its own visit.
class RowRing {
 public:
  RowRing(int width, RowImage image)
      : width_(width), image_(image), storage_(static_cast<size_t>(width) * 3) {
    Reset();
  }
  void Reset() { held_[0] = held_[1] = held_[2] = -1; }
  const uint8_t* Row(int r) {
    int slot = r % 3;
    uint8_t* buffer = storage_.data() + static_cast<size_t>(slot) * width_;
    if (held_[slot] != r) {
      std::memcpy(buffer, image_[r], static_cast<size_t>(width_));
      held_[slot] = r;
    }
    return buffer;
  }

 private:
  int width_;
  RowImage image_;
  std::vector<uint8_t> storage_;
  int held_[3];
};

// Neighbourhood code of sub-pass A: bits 7..0 = NW, W, SW, S, SE, E, NE, N.
// Sub-pass B reads the neighbourhood turned by half a turn: bits 7..0 = SE,
// E, NE, N, NW, W, SW, S.
inline int SubPassCode(const uint8_t* above, const uint8_t* row, const uint8_t* below, int x,
                       bool turned) {
  const int n = above[x] == 0, ne = above[x + 1] == 0, e = row[x + 1] == 0, se = below[x + 1] == 0,
            s = below[x] == 0, sw = below[x - 1] == 0, w = row[x - 1] == 0, nw = above[x - 1] == 0;
  if (!turned) {
    return nw << 7 | w << 6 | sw << 5 | s << 4 | se << 3 | e << 2 | ne << 1 | n;
  }
  return se << 7 | e << 6 | ne << 5 | n << 4 | nw << 3 | w << 2 | sw << 1 | s;
}

// One sub-pass; returns the number of pixels removed. A row whose visit
// removes nothing keeps its flag set and is never visited again by this
// sub-pass, even when later removals next to it would make pixels removable.
int ThinSubPass(int width, int height, RowImage image, bool turned, uint8_t* settled,
                RowRing* ring) {
  const uint8_t* table = GetDeleteTable().entry;
  ring->Reset();
  int removed = 0;
  for (int y = 1; y <= height - 2; ++y) {
    if (settled[y] != 0) continue;
    settled[y] = 1;
    const uint8_t* above = ring->Row(y - 1);
    const uint8_t* row = ring->Row(y);
    const uint8_t* below = ring->Row(y + 1);
    uint8_t* out = image[y];
    for (int x = 1; x <= width - 2; ++x) {
      if (row[x] != 0) continue;
      if (table[SubPassCode(above, row, below, x, turned)] != 0) {
        out[x] = 255;
        settled[y] = 0;
        ++removed;
      }
    }
  }
  return removed;
}

}  // namespace

const uint8_t (&ThinDeleteTable)[256] = GetDeleteTable().entry;

void ThinSkeleton(int width, int height, RowImage image, int maxIterations) {
  if (width <= 2 || height <= 2 || maxIterations <= 0) return;
  RowRing ring(width, image);
  std::vector<uint8_t> settledA(static_cast<size_t>(height), 0);
  std::vector<uint8_t> settledB(static_cast<size_t>(height), 0);
  for (int iteration = 0; iteration < maxIterations; ++iteration) {
    int removed = ThinSubPass(width, height, image, false, settledA.data(), &ring);
    removed += ThinSubPass(width, height, image, true, settledB.data(), &ring);
    if (removed == 0) break;
  }
}

}  // namespace vamor
