// Table-driven thinning: two parallel sub-passes per iteration peel ridges
// from opposite sides until they are one pixel wide.
#include <cstring>
#include <vector>

#include "core/simd.h"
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
    for (int code : kRemovable) bitmap[code >> 3] |= static_cast<uint8_t>(1 << (code & 7));
  }
  uint8_t bitmap[32] = {};  // bit code % 8 of byte code / 8 set for each listed code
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
// E, NE, N, NW, W, SW, S. Bit weights of the neighbours N, NE, E, SE, S, SW,
// W, NW in that order:
constexpr uint8_t kBitOf[2][8] = {{1, 2, 4, 8, 16, 32, 64, 128}, {16, 32, 64, 128, 1, 2, 4, 8}};

inline int SubPassCode(const uint8_t* above, const uint8_t* row, const uint8_t* below, int x,
                       const uint8_t* bit) {
  return (above[x] == 0) * bit[0] | (above[x + 1] == 0) * bit[1] | (row[x + 1] == 0) * bit[2] |
         (below[x + 1] == 0) * bit[3] | (below[x] == 0) * bit[4] | (below[x - 1] == 0) * bit[5] |
         (row[x - 1] == 0) * bit[6] | (above[x - 1] == 0) * bit[7];
}

// codes[i] = the code of pixel x + i for the 16 pixels from x (the loads
// reach x - 1 .. x + 16); returns a bit per ridge pixel among them.
#ifdef VAMOR_SSE2
inline unsigned SubPassCodes16(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                               int x, const uint8_t* bit, uint8_t* codes) {
  const __m128i zero = _mm_setzero_si128();
  auto ridge = [&](const uint8_t* p, int k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_and_si128(_mm_cmpeq_epi8(v, zero), _mm_set1_epi8(static_cast<char>(bit[k])));
  };
  __m128i code = _mm_or_si128(ridge(above + x, 0), ridge(above + x + 1, 1));
  code = _mm_or_si128(code, _mm_or_si128(ridge(row + x + 1, 2), ridge(below + x + 1, 3)));
  code = _mm_or_si128(code, _mm_or_si128(ridge(below + x, 4), ridge(below + x - 1, 5)));
  code = _mm_or_si128(code, _mm_or_si128(ridge(row + x - 1, 6), ridge(above + x - 1, 7)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(codes), code);
  const __m128i centre = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(centre, zero)));
}
#endif

#ifdef VAMOR_AVX2_DISPATCH
VAMOR_TARGET_AVX2 inline __m256i Load32(const uint8_t* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// weight where p holds a ridge pixel (0), else 0.
VAMOR_TARGET_AVX2 inline __m256i RidgeBits(const uint8_t* p, __m256i weight) {
  return _mm256_and_si256(_mm256_cmpeq_epi8(Load32(p), _mm256_setzero_si256()), weight);
}

// Pixels x = 1.. of one row, 32 at a time while the loads (x - 1 .. x + 32)
// stay inside the row: each neighbourhood code as above, then its table entry
// looked up in the table held as a 256-bit map (byte code / 8, bit code % 8)
// with byte shuffles. Removed pixels become 255 in out. Returns the first x
// not done; *removed counts the pixels removed.
VAMOR_TARGET_AVX2 int ThinRowAvx2(int width, const uint8_t* above, const uint8_t* row,
                                  const uint8_t* below, uint8_t* out, const uint8_t* bit,
                                  const uint8_t* bitmap, int* removed) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i mapLow =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bitmap)));
  const __m256i mapHigh =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bitmap + 16)));
  const __m256i bitOfIndex =
      _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16,
                       32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
  __m256i weight[8];
  for (int k = 0; k < 8; ++k) weight[k] = _mm256_set1_epi8(static_cast<char>(bit[k]));
  int count = 0;
  int x = 1;
  for (; x + 33 <= width; x += 32) {
    __m256i code =
        _mm256_or_si256(RidgeBits(above + x, weight[0]), RidgeBits(above + x + 1, weight[1]));
    code = _mm256_or_si256(code, _mm256_or_si256(RidgeBits(row + x + 1, weight[2]),
                                                 RidgeBits(below + x + 1, weight[3])));
    code = _mm256_or_si256(code, _mm256_or_si256(RidgeBits(below + x, weight[4]),
                                                 RidgeBits(below + x - 1, weight[5])));
    code = _mm256_or_si256(code, _mm256_or_si256(RidgeBits(row + x - 1, weight[6]),
                                                 RidgeBits(above + x - 1, weight[7])));
    // Byte code / 8 of the map: its low four bits pick within a half, bit 4
    // picks the half.
    const __m256i index = _mm256_and_si256(_mm256_srli_epi16(code, 3), _mm256_set1_epi8(31));
    const __m256i high = _mm256_cmpgt_epi8(index, _mm256_set1_epi8(15));
    const __m256i entry = _mm256_blendv_epi8(_mm256_shuffle_epi8(mapLow, index),
                                             _mm256_shuffle_epi8(mapHigh, index), high);
    const __m256i mask =
        _mm256_shuffle_epi8(bitOfIndex, _mm256_and_si256(code, _mm256_set1_epi8(7)));
    const __m256i listed = _mm256_cmpeq_epi8(_mm256_and_si256(entry, mask), mask);
    const __m256i remove = _mm256_and_si256(listed, _mm256_cmpeq_epi8(Load32(row + x), zero));
    const unsigned lanes = static_cast<unsigned>(_mm256_movemask_epi8(remove));
    if (lanes == 0) continue;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                        _mm256_or_si256(Load32(out + x), remove));
    count += __builtin_popcount(lanes);
  }
  *removed += count;
  return x;
}
#endif

// One sub-pass; returns the number of pixels removed. A row whose visit
// removes nothing keeps its flag set and is never visited again by this
// sub-pass, even when later removals next to it would make pixels removable.
int ThinSubPass(int width, int height, RowImage image, bool turned, uint8_t* settled,
                RowRing* ring) {
  const uint8_t* table = GetDeleteTable().entry;
  const uint8_t* bit = kBitOf[turned ? 1 : 0];
#ifdef VAMOR_AVX2_DISPATCH
  const bool avx2 = CpuHasAvx2();
  const uint8_t* bitmap = GetDeleteTable().bitmap;
#endif
  ring->Reset();
  int removed = 0;
  for (int y = 1; y <= height - 2; ++y) {
    if (settled[y] != 0) continue;
    const uint8_t* above = ring->Row(y - 1);
    const uint8_t* row = ring->Row(y);
    const uint8_t* below = ring->Row(y + 1);
    uint8_t* out = image[y];
    // Every code is taken from the rows as they were when the sub-pass began.
    int rowRemoved = 0;
    int x = 1;
#ifdef VAMOR_AVX2_DISPATCH
    if (avx2) x = ThinRowAvx2(width, above, row, below, out, bit, bitmap, &rowRemoved);
#endif
#ifdef VAMOR_SSE2
    uint8_t codes[16];
    for (; x + 17 <= width; x += 16) {
      for (unsigned ridge = SubPassCodes16(above, row, below, x, bit, codes); ridge != 0;
           ridge &= ridge - 1) {
        const int i = LowestSetBit(ridge);
        const int removable = table[codes[i]];
        out[x + i] = removable ? 255 : out[x + i];
        rowRemoved += removable;
      }
    }
#endif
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
