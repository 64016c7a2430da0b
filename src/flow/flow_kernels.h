// The vector forms of the flow stages' row loops, in files named after their
// stage: *_sse2.cpp (every x86 build) and *_avx2.cpp (compiled for AVX2).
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
int TermDifferenceSse2(int width, const DirectionalTermRows& in, const DirectionalTermRows& out,
                       NarrowDirectionalSums* columns, int x);
int TermDifferenceAvx2(int width, const DirectionalTermRows& in, const DirectionalTermRows& out,
                       NarrowDirectionalSums* columns, int x);

// orientation_estimator: EstimateWindowRow on narrow sums from window 0, with
// `flat` clamped to 32 bits; returns the number of windows done.
int EstimateWindowRowAvx2(int n, const NarrowDirectionalSums* sums, uint8_t* orientation,
                          uint8_t* disorder, int32_t flat);

}  // namespace vamor
