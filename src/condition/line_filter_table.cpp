#include "condition/condition.h"
#include "condition/line_filter_kernel_rows.h"

namespace vamor {
namespace {

LineFilterKernels BuildKernels() {
  LineFilterKernels k{};
  for (int c = 0; c < 120; ++c) {
    const LineKernelRow& row = kLineKernelRows[c];
    k.centreWeight[c] = row.centre;
    k.tapCount[c] = row.count;
    for (int l = 0; l < row.count; ++l) {
      k.tapDy[c][l] = row.taps[l].dy;
      k.tapDx[c][l] = row.taps[l].dx;
      k.tapWeight[c][l] = row.taps[l].weight;
    }
  }
  return k;
}

}  // namespace

// Thread-safe local static: ready before any caller, whatever the order in
// which static initialisers of other files run.
const LineFilterKernels& LineFilterTable() {
  static const LineFilterKernels table = BuildKernels();
  return table;
}

}  // namespace vamor
