// The vector forms of the flow stages' row loops, in files named after their
// stage: *_sse2.cpp (every x86 build), *_avx2.cpp (compiled for AVX2) and
// *_avx512.cpp (compiled for AVX-512).
// Each does its row from column x in groups and returns the first column
// not done; the stage's plain loop finishes the row and is the definition
// every form matches. Only plain types cross this interface.
#pragma once

#include <cstdint>

#include "flow/flow.h"

namespace vamor {

// directional_window: DirectionalRowTerms for columns x .. width - 2, and
// the column update columns[x] += entering terms - leaving terms.
int RowTermsSse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                 const DirectionalTermRows& t, int x);
int RowTermsAvx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                 const DirectionalTermRows& t, int x);
int RowTermsAvx512(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                   const DirectionalTermRows& t, int x);
// The same terms added to t's rows instead of stored (the 16-bit sums must
// not overflow).
int AddRowTermsSse2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                    const DirectionalTermRows& t, int x);
int AddRowTermsAvx2(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                    const DirectionalTermRows& t, int x);
int AddRowTermsAvx512(int width, const uint8_t* above, const uint8_t* row, const uint8_t* below,
                      const DirectionalTermRows& t, int x);
int TermDifferenceSse2(int width, const DirectionalTermRows& in, const DirectionalTermRows& out,
                       NarrowDirectionalSums* columns, int x);
int TermDifferenceAvx2(int width, const DirectionalTermRows& in, const DirectionalTermRows& out,
                       NarrowDirectionalSums* columns, int x);
int TermDifferenceAvx512(int width, const DirectionalTermRows& in, const DirectionalTermRows& out,
                         NarrowDirectionalSums* columns, int x);

// The running totals of a narrow window's column quads: out[x] = the sums of
// columns x - reach .. x + reach for x = 0 .. width - 1, where columns holds
// zero quads for the reach + 1 columns before column 0 and the reach after
// the last one (the layout of WindowColumns).
void SweepQuadsSse2(int width, const NarrowDirectionalSums* columns, int reach,
                    NarrowDirectionalSums* out);
void SweepQuadsAvx2(int width, const NarrowDirectionalSums* columns, int reach,
                    NarrowDirectionalSums* out);
void SweepQuadsAvx512(int width, const NarrowDirectionalSums* columns, int reach,
                      NarrowDirectionalSums* out);

// orientation_estimator: EstimateWindowRow on narrow sums from window 0, with
// `flat` clamped to 32 bits; returns the number of windows done: for AVX2 all
// of them when there are at least eight (the last group overlaps the one
// before), for AVX-512 (*_avx512.cpp) always all of them.
int EstimateWindowRowAvx2(int n, const NarrowDirectionalSums* sums, uint8_t* orientation,
                          uint8_t* disorder, int32_t flat);
int EstimateWindowRowAvx512(int n, const NarrowDirectionalSums* sums, uint8_t* orientation,
                            uint8_t* disorder, int32_t flat);

// foreground_segmentation: columns[x] += structured(in[x]) - structured(out[x])
// from column x on, with 0 <= limit <= 255 and a null row for none; and the
// row of background bits with its foreground sum and count added to *sum and
// *count, from column x on.
int CountUpdateSse2(int width, const uint8_t* in, const uint8_t* out, int limit, int32_t* columns,
                    int x);
int CountUpdateAvx2(int width, const uint8_t* in, const uint8_t* out, int limit, int32_t* columns,
                    int x);
int SegmentRowSse2(int width, const int32_t* counts, int32_t limit, const uint8_t* near,
                   const uint8_t* disorder, uint8_t* out, int32_t* sum, int32_t* count, int x);
int SegmentRowAvx2(int width, const int32_t* counts, int32_t limit, const uint8_t* near,
                   const uint8_t* disorder, uint8_t* out, int32_t* sum, int32_t* count, int x);

// singular_points: SingularStrengthRow of columns x .. x + n - 1 of the middle
// row of rows[0..4] (rows y - 2 .. y + 2), where every neighbourhood lies
// inside the image (x >= 2, x + n + 1 < width); returns the number done,
// n when n >= 16 (a last group of sixteen overlaps the one before), else 0.
int SingularStrengthsSse2(const uint8_t* const* rows, int x, int n, int32_t* strength);

}  // namespace vamor
