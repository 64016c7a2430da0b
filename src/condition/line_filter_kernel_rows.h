// Compiled-in rows of the oriented line kernels, written by scripts/gen_line_filter_table.py.
#pragma once

#include <cstdint>

namespace vamor {

struct LineKernelTap {
  int32_t dy, dx, weight;
};
struct LineKernelRow {
  int32_t centre;
  int32_t count;
  LineKernelTap taps[18];
};
extern const LineKernelRow kLineKernelRows[120];

}  // namespace vamor
