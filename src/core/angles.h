// Angle units and integer trigonometry.
//
// direction:   a full turn in steps of 1.5 degrees, 0..239; 0 points along
//              growing x, 60 along growing y (rows grow downwards).
// orientation: an undirected line in the same steps, 0..119; 127 = unknown.
#pragma once

#include <cstdint>

namespace vamor {

constexpr int kNoOrientation = 127;

// The tables are constants of the program (compiled in, nothing is computed
// when a program starts), the same bytes on every platform.
// round(atan2(r, c) * 120 / pi) for r, c in 0..49; entry [0][0] is 60.
extern const int32_t AtanTable[50][50];
// i * i for i = 0..8192.
extern const int32_t (&SquareTable)[8193];
// round(10000 * sin(i * 1.5 deg)) and round(10000 * cos(i * 1.5 deg)).
extern const int32_t SineTable[240];
extern const int32_t CosineTable[240];

// Direction 0..239 of the vector from (x1, y1) to (x2, y2); 180 for equal points.
int DirAtan(int x1, int y1, int x2, int y2);
// Length of the vector (a, b), a, b >= 0: the integer square root of a^2 + b^2
// with its lowest bit set; 8193 when the vector is too long for the table.
int IntHypot(int a, int b);

// Angular difference of two directions, 0..120.
inline int DirectionDifference(int a, int b) {
  int d = a > b ? a - b : b - a;
  return d > 120 ? 240 - d : d;
}

// Difference of two orientations folded into 0..60.
inline int OrientationDifference(int a, int b) {
  int d = a > b ? a - b : b - a;
  return d > 60 ? 120 - d : d;
}

}  // namespace vamor
