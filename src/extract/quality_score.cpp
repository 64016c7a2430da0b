#include "extract/extract_features.h"

namespace vamor {

int ForegroundPercent(int width, int height, const RowImage mask) {
  int64_t count = 0;
  for (int y = 1; y <= height - 2; ++y) {
    const uint8_t* row = mask[y];
    for (int x = 1; x <= width - 2; ++x) count += (row[x] & 128) == 0;
  }
  return static_cast<int>(count * 100 / (static_cast<int64_t>(width) * height));
}

// The evaluation order and the single-precision constant are part of the
// result: every step is a double operation in exactly this order, and the
// build keeps the compiler from fusing or widening them (no FMA contraction,
// SSE2 arithmetic on 32-bit x86).
int QualityScore(int foregroundPercent, int disorderScore) {
  const int P = foregroundPercent;
  const int S = disorderScore;
  const int t = ((255 - S) * 100) / 256;
  const int v = t + t / 2;
  const int A = 100 - P;
  const int B = 100 - v;
  const int D = A * A + 2 * B * B;
  const double c = static_cast<double>(1.0f / 300.0f);
  volatile double X = ((((P + v) * c) * v) * B) * B / D;
  volatile double Y = ((((2 * v * c) * P) * A) * A) / D;
  const int q1 = static_cast<int>(static_cast<int64_t>(X) & 255);
  const int q2 = static_cast<int>(static_cast<int64_t>(q1 + X) & 255);
  return static_cast<int>(static_cast<int64_t>(Y + q2) & 255);
}

}  // namespace vamor
