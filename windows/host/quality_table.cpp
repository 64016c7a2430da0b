// Prints the quality formula of the Linux library for every foreground
// percentage 0..100 and every disorderScore 0..255, one "P S quality" line
// each, for the Windows build to compare against.
#include <cstdio>

#include "extract/extract_features.h"

int main() {
  for (int p = 0; p <= 100; ++p) {
    for (int s = 0; s <= 255; ++s) std::printf("%d %d %d\n", p, s, vamor::QualityScore(p, s));
  }
  return 0;
}
