// Four-direction grey variation of interior pixels and the square sliding
// window that sums it around every pixel of an image.
#include <algorithm>
#include <cstring>

#include "flow/flow.h"

namespace vamor {
namespace {

template <bool kSquared>
inline int64_t Term(int a, int b) {
  const int d = a - b;
  return kSquared ? static_cast<int64_t>(d) * d : (d < 0 ? -d : d);
}

template <bool kSquared>
inline DirectionalSums TermsAt(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                               int x) {
  const int c = row[x];
  return {Term<kSquared>(c, row[x - 1]) + Term<kSquared>(c, row[x + 1]),
          Term<kSquared>(c, above[x - 1]) + Term<kSquared>(c, below[x + 1]),
          Term<kSquared>(c, above[x]) + Term<kSquared>(c, below[x]),
          Term<kSquared>(c, below[x - 1]) + Term<kSquared>(c, above[x + 1])};
}

// Adds (sign 1) or subtracts (sign -1) the terms of columns 1..width-2 of one
// row into the column accumulators.
template <bool kSquared>
void AccumulateRow(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                   int sign, DirectionalSums* columns) {
  for (int x = 1; x <= width - 2; ++x) {
    const DirectionalSums t = TermsAt<kSquared>(above, row, below, x);
    DirectionalSums& a = columns[x];
    if (sign > 0) {
      a.h += t.h, a.f += t.f, a.v += t.v, a.r += t.r;
    } else {
      a.h -= t.h, a.f -= t.f, a.v -= t.v, a.r -= t.r;
    }
  }
}

}  // namespace

DirectionalSums PixelDirectionalSums(const RowImage image, int x, int y, bool squared) {
  return squared ? TermsAt<true>(image[y - 1], image[y], image[y + 1], x)
                 : TermsAt<false>(image[y - 1], image[y], image[y + 1], x);
}

SlidingDirectionalWindow::SlidingDirectionalWindow(int width, int height, const RowImage source,
                                                   int radius, bool squared)
    : width_(width),
      height_(height),
      source_(source),
      // A window reaching past every border holds the whole interior either way.
      radius_(std::min(std::max(radius, 0), std::max(width, height))),
      squared_(squared),
      ringRows_(std::max(1, std::min(2 * radius_ + 4, height))),
      ring_(static_cast<size_t>(ringRows_) * static_cast<size_t>(std::max(width, 0))),
      columns_(static_cast<size_t>(std::max(width, 0)), DirectionalSums{0, 0, 0, 0}) {}

void SlidingDirectionalWindow::AddRowTerms(int row, int sign) {
  const uint8_t* above = RingRow(row - 1);
  const uint8_t* mid = RingRow(row);
  const uint8_t* below = RingRow(row + 1);
  if (squared_) {
    AccumulateRow<true>(width_, above, mid, below, sign, columns_.data());
  } else {
    AccumulateRow<false>(width_, above, mid, below, sign, columns_.data());
  }
}

bool SlidingDirectionalWindow::NextRow(int* y, DirectionalSums* sums) {
  const int r = radius_;
  while (step_ <= height_ + r) {
    const int k = step_++;
    if (k < height_ && width_ > 0) {
      std::memcpy(ring_.data() + static_cast<size_t>(k % ringRows_) * width_, source_[k],
                  static_cast<size_t>(width_));
    }
    const int m = k - 1;
    if (m >= 1 && m <= height_ - 2) AddRowTerms(m, 1);
    const int out = k - r - 1;
    if (out < 0) continue;
    // Row q left the vertical window; the ring still holds rows q-1..q+1.
    const int q = out - r - 1;
    if (q >= 1) AddRowTerms(q, -1);
    DirectionalSums run{0, 0, 0, 0};
    const DirectionalSums* col = columns_.data();
    for (int i = 0; i < width_ + r; ++i) {
      if (i < width_) run.h += col[i].h, run.f += col[i].f, run.v += col[i].v, run.r += col[i].r;
      const int x = i - r;
      if (x < 0) continue;
      const int leaving = x - r - 1;
      if (leaving >= 0) {
        const DirectionalSums& c = col[leaving];
        run.h -= c.h, run.f -= c.f, run.v -= c.v, run.r -= c.r;
      }
      sums[x] = run;
    }
    *y = out;
    return true;
  }
  return false;
}

}  // namespace vamor
