// Column groups of the row kernels, which write whole groups and then one
// last group that may overlap the one before (writing the same values again
// from read-only inputs), so that no column is left to the plain loops.
#pragma once

#include <type_traits>

namespace vamor {
namespace {

// The groups of n of a kernel that writes columns 1 .. width - 2 of a row
// (a group at x reads columns x - 1 .. x + n): returns the first column not
// written, width - 1, or 1 where the row is too narrow for one group.
template <typename Group>
inline int InteriorGroups(int width, int n, Group group) {
  if (width < n + 2) return 1;
  int x = 1;
  for (; x + n + 1 <= width; x += n) group(x);
  if (x < width - 1) group(width - 1 - n);
  return width - 1;
}

// The groups of n columns of a narrow window's means from x to end, the last
// one overlapping the one before to end there: group(count, at) with the
// window's column count as a constant (count::value, odd, 3 .. 15), so that
// the sum over the columns unrolls. Returns the first column not written.
template <typename Group>
inline int NarrowGroups(int taps, int x, int end, int n, Group group) {
  auto run = [&](auto count) {
    const int first = x;
    for (; x + n <= end; x += n) group(count, x);
    if (x < end && end - n >= first) {
      group(count, end - n);
      x = end;
    }
    return x;
  };
  int done = x;
  // The one count among 3, 5, .., 15 that equals taps.
  auto pick = [&](auto... counts) {
    static_cast<void>(
        ((taps == decltype(counts)::value ? (done = run(counts), true) : false) || ...));
  };
  pick(std::integral_constant<int, 3>{}, std::integral_constant<int, 5>{},
       std::integral_constant<int, 7>{}, std::integral_constant<int, 9>{},
       std::integral_constant<int, 11>{}, std::integral_constant<int, 13>{},
       std::integral_constant<int, 15>{});
  return done;
}

}  // namespace
}  // namespace vamor
