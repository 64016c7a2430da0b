// The vector forms of the skeleton stages' row loops, in files named after
// their stage: *_sse2.cpp (every x86 build), *_avx2.cpp (compiled for
// AVX2) and *_avx512.cpp (compiled for AVX-512). Each does its row from column x in groups and
// returns the first column not done; the stage's plain loop finishes the row and is the definition
// every form matches. Only plain types cross this interface.
#pragma once

#include <cstdint>

namespace vamor {

// thin_skeleton: one thinning sub-pass over row pixels from x to at most
// width - 2, the loads inside the row. `bit` holds the neighbourhood code weights of
// the sub-pass, `table` the delete table by code and `bitmap` the same table
// as 256 bits; removed pixels become 255 in out, counted into *removed.
int ThinRowSse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* out, const uint8_t* bit, const uint8_t* table, int x, int* removed);
int ThinRowAvx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                uint8_t* out, const uint8_t* bit, const uint8_t* bitmap, int x, int* removed);
// The AVX-512 form does the whole row, the last group under a mask.
int ThinRowAvx512(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                  uint8_t* out, const uint8_t* bit, const uint8_t* bitmap, int x, int* removed);

// skeleton_walk: NextRidgePixel whole, sixteen pixels at a time.
int NextRidgePixelSse2(const uint8_t* row, int x, int end);
// skeleton_walk: NextCrossingPixel over rows above, row and below (the
// skeleton) and maskRow, sixteen pixels at a time; returns the first column
// of the group holding the first candidate, or the first column not done.
int NextCrossingPixelSse2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                          const uint8_t* maskRow, int x, int end, unsigned counts);
// The same 32 pixels at a time (the columns left go to the SSE2 form).
int NextCrossingPixelAvx2(const uint8_t* above, const uint8_t* row, const uint8_t* below,
                          const uint8_t* maskRow, int x, int end, unsigned counts);

// detect_minutiae: the sum of OrientationDifference(o, centre) over the
// orientations o (mask & 127, kNoOrientation left out) of the window rows
// top .. bottom, columns left .. right (at least 16), and their number.
void OrientationSpreadSumsSse2(const uint8_t* const* mask, int top, int bottom, int left, int right,
                               int centre, int64_t* sum, int64_t* count);

// filter_minutiae: the grey check. SamplePatchRowSse2 reads cells k = 0 ..
// into out[k] from grey row y + (ay + k * by) / 10000 and column
// x + (ax + k * bx) / 10000 (quotients truncated, numerators below 2^31 in
// magnitude, every position inside the image), four at a time, and returns
// the first cell not done (n rounded down to a multiple of 4).
// SmoothPatchRowSse2 writes the 3x3 means of row cells 1 .. width - 2 into
// out when width >= 18 and returns the first cell not done (width - 1, or 1
// for narrower rows). For rows of n >= 16 cells: PatchRowDifferencesSse2
// writes |row - next| into out and returns their sum; CappedHalfSumsSse2
// sums min(d, cap) (0 <= cap <= 255) over cells 0 .. n / 2 - 1 into *left
// and over the others into *right.
int SamplePatchRowSse2(const uint8_t* const* grey, int x, int y, int ax, int bx, int ay, int by,
                       uint8_t* out, int n);
int SmoothPatchRowSse2(const uint8_t* above, const uint8_t* row, const uint8_t* below, uint8_t* out,
                       int width);
int64_t PatchRowDifferencesSse2(const uint8_t* row, const uint8_t* next, uint8_t* out, int n);
void CappedHalfSumsSse2(const uint8_t* d, int n, int cap, int64_t* left, int64_t* right);

}  // namespace vamor
