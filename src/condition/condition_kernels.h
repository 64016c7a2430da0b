// The vector forms of the conditioning stages' row loops, in files named
// after their stage: *_sse2.cpp (every x86 build), *_avx2.cpp (compiled for
// AVX2) and *_avx512.cpp (compiled for AVX-512). Each does its row from
// column x in groups and returns the first column not done; the stage's plain
// loop finishes the row and is the definition every form matches. Only plain
// types cross this interface.
#pragma once

#include <cstdint>

namespace vamor {

// neighbourhood_filters: StretchRow; |a - b| byte by byte; the three-row
// column sums of the 3x3 window (rows above and below inside the image),
// with the middle row's bytes copied to keep; the 3x3 means of an interior
// row from its three rows, from x = 1 (sums over 9 pixels, every group
// ending before the last column; `column` is scratch for the row's column
// sums, the whole row goes to keep, and out may be row itself: the row is
// read whole before out is written), and the same row's majority clean-up.
int StretchRowAvx2(int width, const uint8_t* source, const uint8_t* mean, const uint8_t* deviation,
                   uint8_t* out, int x);
int StretchRowAvx512(int width, const uint8_t* source, const uint8_t* mean,
                     const uint8_t* deviation, uint8_t* out, int x);
int AbsoluteDifferenceRowSse2(int width, const uint8_t* a, const uint8_t* b, uint8_t* out);
int ColumnSums3Sse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                    uint8_t* keep, uint16_t* column);
int InteriorMeans3x3Sse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         uint8_t* keep, uint16_t* column, uint8_t* out);
int InteriorMeans3x3Avx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                         uint8_t* keep, uint16_t* column, uint8_t* out);
int InteriorMajority3x3Sse2(int width, const uint8_t* above, const uint8_t* row,
                            const uint8_t* below, uint8_t* keep, uint16_t* column, uint8_t* out);
int InteriorMajority3x3Avx2(int width, const uint8_t* above, const uint8_t* row,
                            const uint8_t* below, uint8_t* keep, uint16_t* column, uint8_t* out);
// The narrow box mean: column[x] += in[x] - out[x] in 16-bit lanes (in or
// out null for none), with the bytes of in copied to keep (null for no copy,
// always with in null); out[x] = the sum of padded[x .. x + taps - 1] times
// multiplier, shifted right by 16 + shift, from x to end (groups may overlap
// the ones before to end there).
int ExchangeRows16Sse2(int width, const uint8_t* in, const uint8_t* out, uint16_t* column,
                       uint8_t* keep, int x);
int ExchangeRows16Avx2(int width, const uint8_t* in, const uint8_t* out, uint16_t* column,
                       uint8_t* keep, int x);
int NarrowMeansSse2(const uint16_t* padded, int taps, int x, int end, uint16_t multiplier,
                    int shift, uint8_t* out);
int NarrowMeansAvx2(const uint16_t* padded, int taps, int x, int end, uint16_t multiplier,
                    int shift, uint8_t* out);
// The AVX-512 row exchange does the whole row, the last group under a mask.
int ExchangeRows16Avx512(int width, const uint8_t* in, const uint8_t* out, uint16_t* column,
                         uint8_t* keep, int x);
int NarrowMeansAvx512(const uint16_t* padded, int taps, int x, int end, uint16_t multiplier,
                      int shift, uint8_t* out);

// dual_mean_binarization: each pixel against the average of its two means.
int DualMeanThresholdSse2(int width, const uint8_t* entry, const uint8_t* small,
                          const uint8_t* large, uint8_t* out);
// The same threshold into out and the mean codes (bit 0, 1, 2: at least the
// small, middle, large mean) into codes, for the whole row.
int DualMeanCodesAvx512(int width, const uint8_t* entry, const uint8_t* small, const uint8_t* mid,
                        const uint8_t* large, uint8_t* out, uint8_t* codes);

// edge_density: each interior pixel's class from x (bit 0 counted, bit 1 an
// edge as well; 0 in the background); the edge share of each pixel times its
// orientation factor, from window sums packed as F + E * 2^16.
constexpr uint8_t kEdgeCounted = 1;
constexpr uint8_t kEdgeFound = 3;
constexpr int32_t kCountMask = (1 << 16) - 1;
int EdgeClassRowSse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                     const uint8_t* mask, uint8_t* out, int x);
int EdgeClassRowAvx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                     const uint8_t* mask, uint8_t* out, int x);
int EdgeDensityRowSse2(int width, const int32_t* packed, const uint8_t* mask, const int32_t* factor,
                       uint8_t* out, int x);
int EdgeDensityRowAvx2(int width, const int32_t* packed, const uint8_t* mask, const int32_t* factor,
                       uint8_t* out, int x);
// The AVX-512 forms do the whole row (the classes up to width - 2).
int EdgeClassRowAvx512(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                       const uint8_t* mask, uint8_t* out, int x);
int EdgeDensityRowAvx512(int width, const int32_t* packed, const uint8_t* mask,
                         const int32_t* factor, uint8_t* out, int x);

// density_binarization: each pixel against the mean its density chooses.
int DensityThresholdSse2(int width, const uint8_t* entry, const uint8_t* density,
                         const uint8_t* small, const uint8_t* mid, const uint8_t* large, int high,
                         int low, uint8_t* out);
// The same for the whole row.
int DensityThresholdAvx512(int width, const uint8_t* entry, const uint8_t* density,
                           const uint8_t* small, const uint8_t* mid, const uint8_t* large, int high,
                           int low, uint8_t* out);
// The same choice on mean codes (bit 0, 1, 2: at least the small, middle,
// large mean), each code replaced by 255 or 0 in place.
int DensityCodesSse2(int width, const uint8_t* density, int high, int low, uint8_t* codes);

// coherence_smoothing: the mask's background bit and the smoothing level in
// the low bits of the work raster; orientations into the mask row and levels into the
// low bits of the work row.
constexpr uint8_t kBackground = 128;
constexpr uint8_t kLevelBits = 7;
// The level of a disorder value g as a step function: base plus the number
// of the `count` thresholds (each 1..255) at or below g. When all thresholds
// lie in from + 1 .. from + 15, span[i] is the level of g = from + i, and
// span[0] and span[15] hold for every g below and above; else from is -1.
struct LevelSteps {
  int base;
  int count;
  uint8_t threshold[7];
  int from;
  uint8_t span[16];
};
// The row from column x: mask bits 0..6 from orientation (bit 7 kept), the
// level of each disorder value into the low bits of work, 0 where the mask's
// background bit or `near` is set.
int GradeRowSse2(int width, const uint8_t* orientation, const uint8_t* disorder,
                 const uint8_t* near, const LevelSteps& steps, uint8_t* mask, uint8_t* work, int x);
// The same with the levels from span (steps.from is not -1).
int GradeRowAvx2(int width, const uint8_t* orientation, const uint8_t* disorder,
                 const uint8_t* near, const LevelSteps& steps, uint8_t* mask, uint8_t* work, int x);
// The highest level of a work row and its first and last column with a level
// (first = width and last = -1 while none is found); the plain loop goes on
// from the extent the vector form returns.
struct LevelExtent {
  int highest, first, last;
};
int LevelExtentSse2(int width, const uint8_t* work, LevelExtent* extent);
// One smoothing pass's row: the mask's orientation bits, and 1 (SSE2: 255)
// in select where the level is at least `pass` (1..7), else 0; with `last`
// the levels are cleared in work.
int SelectForPassSse2(int width, const uint8_t* mask, uint8_t* work, int pass, bool last,
                      uint8_t* orientation, uint8_t* select);

}  // namespace vamor
