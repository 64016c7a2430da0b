// The column groups of a row kernel that writes columns 1 .. width - 2 from
// read-only input rows: whole groups from column 1, then one last group ending
// at column width - 2, which may overlap the one before (writing the same
// values again). Returns the first column not written: width - 1, or 1 where
// the row is too narrow for one group (a group of n at x reads columns
// x - 1 .. x + n).
#pragma once

namespace vamor {
namespace {

template <typename Group>
inline int InteriorGroups(int width, int n, Group group) {
  if (width < n + 2) return 1;
  int x = 1;
  for (; x + n + 1 <= width; x += n) group(x);
  if (x < width - 1) group(width - 1 - n);
  return width - 1;
}

}  // namespace
}  // namespace vamor
