/*
 * Packs a grid of directions into a compact byte stream, row by row. Directions wrap around at
 * 120, so differences are folded into the shorter way round. Each row is split into background
 * runs, single cells of 120 or more, and stretches of directions that EncodeGridRun turns into
 * repeats, packed differences or literals. The reference cell starts afresh in each row.
 */
#include <algorithm>

#include "template/template_encoder.h"
#include "template/template_format.h"

namespace vamor {
namespace {

using namespace template_format;

// Wraps the difference of two values below 120 into -60..59: going from 118 to 2 gives -116, which
// becomes 4.
int Fold(int d) {
  if (d >= 60) return d - 120;
  if (d < -60) return d + 120;
  return d;
}

bool RowIsBlank(const uint8_t* row, int cols) {
  for (int c = 0; c < cols; ++c) {
    if (row[c] != kBackgroundCell) return false;
  }
  return true;
}

}  // namespace

// Writes at most count bytes and returns how many. Values are expected below 120, the range Fold
// wraps correctly.
int EncodeGridRun(int reference, int count, const uint8_t* values, uint8_t* out) {
  int pos = 0;
  int i = 0;
  while (i < count) {
    if (reference >= 120) {
      out[pos++] = values[i];
      reference = values[i];
      ++i;
      continue;
    }
    int run = 0;
    while (i + run < count && values[i + run] == reference) ++run;
    if (run >= 2) {
      run = std::min(run, kMaxRun);
      out[pos++] = static_cast<uint8_t>(kRepeat | (run - 1));
      i += run;
      continue;
    }
    // Differences to the previous cell; the first one of a call is taken
    // against the reference, which then stands for the cell before.
    int n = 0;
    while (i + n < count && n < 2 * kMaxRun) {
      const int j = i + n;
      const int previous = j == 0 ? reference : values[j - 1];
      const int d = Fold(values[j] - previous);
      if (d < -8 || d > 7) break;
      ++n;
    }
    // An odd last cell is left for the next round. A single pair would take two bytes for two
    // cells, no better than literals, so at least two are required.
    const int pairs = n / 2;
    if (pairs >= 2) {
      out[pos++] = static_cast<uint8_t>(kDeltaPairs | (pairs - 1));
      for (int k = 0; k < pairs; ++k) {
        const int j = i + 2 * k;
        const int p0 = j == 0 ? reference : values[j - 1];
        const int d1 = Fold(values[j] - p0);
        const int d2 = Fold(values[j + 1] - values[j]);
        // Each difference is stored plus 8 in four bits: -2 and 3 become 6 and 11, the byte 0x6B.
        out[pos++] = static_cast<uint8_t>(((d1 + 8) << 4) | (d2 + 8));
      }
      // The reference stays: a repeat after the pairs repeats it, not the
      // last cell the pairs produced.
      i += 2 * pairs;
      continue;
    }
    out[pos++] = values[i];
    reference = values[i];
    ++i;
  }
  return pos;
}

uint8_t* EncodeDirectionGrid(const DirectionGrid& grid, uint8_t* out) {
  const int cols = std::min(std::max(grid.cols, 0), kMaxGridSide);
  const int rows = std::min(std::max(grid.rows, 0), kMaxGridSide);
  *out++ = static_cast<uint8_t>(cols - 1);
  *out++ = static_cast<uint8_t>(rows - 1);
  uint8_t stretch[kMaxGridSide];
  int r = 0;
  while (r < rows) {
    const uint8_t* row = grid.cells[r];
    int reference = kBackgroundLiteral;
    int c = 0;
    int nextRow = r + 1;
    while (c < cols) {
      int background = 0;
      while (c + background < cols && row[c + background] == kBackgroundCell) ++background;
      // Counted background runs carry run - 1, which is at least 1, so a bare kBackgroundRun is
      // free to mean that the rest of the row is background. In the same way a bare kSkipRows ends
      // the grid.
      if (c + background == cols) {
        int next = r + 1;
        while (next < rows && RowIsBlank(grid.cells[next], cols)) ++next;
        if (next == rows) {
          *out++ = kSkipRows;
          return out;
        }
        const int blank = next - r - 1;
        if (blank == 0) {
          *out++ = kBackgroundRun;
        } else {
          // Blank rows beyond kMaxSkip are then visited as rows of their own and start another
          // skip.
          const int skip = std::min(blank, kMaxSkip);
          *out++ = static_cast<uint8_t>(kSkipRows | skip);
          nextRow = r + 1 + skip;
        }
        break;
      }
      if (background >= 2) {
        const int run = std::min(background, kMaxRun);
        *out++ = static_cast<uint8_t>(kBackgroundRun | (run - 1));
        c += run;
        reference = kBackgroundLiteral;
        continue;
      }
      const uint8_t cell = row[c];
      if (cell >= 120) {
        reference = cell == kBackgroundCell ? kBackgroundLiteral
                    : cell == 120           ? 120
                                            : kUnknownLiteral;
        *out++ = static_cast<uint8_t>(reference);
        ++c;
        continue;
      }
      int length = 0;
      while (c + length < cols && row[c + length] < 120) {
        stretch[length] = row[c + length];
        ++length;
      }
      out += EncodeGridRun(reference, length, stretch, out);
      reference = stretch[length - 1];
      c += length;
    }
    r = nextRow;
  }
  return out;
}

}  // namespace vamor
