#include "extract/extract_features.h"

namespace vamor {

int ForegroundPercent(int width, int height, const RowImage mask) {
  // Only pixels with neighbours on every side count.
  if (width < 3) return 0;
  // Each row's background pixels (bit 7) are summed in 32 bits, which the
  // compiler turns into wide vector adds; a 64-bit count per pixel would
  // not vectorise as well, least of all on 32-bit x86.
  int64_t count = 0;
  for (int y = 1; y <= height - 2; ++y) {
    const uint8_t* row = mask[y];
    int background = 0;
    for (int x = 1; x <= width - 2; ++x) background += row[x] >> 7;
    count += (width - 2) - background;
  }
  return static_cast<int>(count * 100 / (static_cast<int64_t>(width) * height));
}

// The evaluation order and the single-precision constant are part of the
// result: every step is a double operation in exactly this order, and the
// build keeps the compiler from fusing or widening them (no FMA contraction,
// SSE2 arithmetic on 32-bit x86).
QualityTerms ComputeQualityTerms(int foregroundPercent, int disorderScore) {
  QualityTerms q;
  q.P = foregroundPercent;
  q.S = disorderScore;
  q.t = ((255 - q.S) * 100) / 256;
  q.v = q.t + q.t / 2;
  q.A = 100 - q.P;
  q.B = 100 - q.v;
  q.D = q.A * q.A + 2 * q.B * q.B;
  const double c = static_cast<double>(1.0f / 300.0f);
  volatile double X = ((((q.P + q.v) * c) * q.v) * q.B) * q.B / q.D;
  volatile double Y = ((((2 * q.v * c) * q.P) * q.A) * q.A) / q.D;
  q.X = X;
  q.Y = Y;
  const int q1 = static_cast<int>(static_cast<int64_t>(X) & 255);
  const int q2 = static_cast<int>(static_cast<int64_t>(q1 + X) & 255);
  q.quality = static_cast<int>(static_cast<int64_t>(Y + q2) & 255);
  return q;
}

int QualityScore(int foregroundPercent, int disorderScore) {
  return ComputeQualityTerms(foregroundPercent, disorderScore).quality;
}

}  // namespace vamor
