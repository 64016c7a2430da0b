// The quality formula is the library's only floating-point computation.
// Compares its result in the 32-bit Windows build with the Linux library's
// for every possible input (foreground percentage 0..100, disorderScore
// 0..255), so that no x87 extended precision or other rounding difference can
// hide behind the few inputs the test images reach.
//   quality_formula_test PATH\VamorProbe.dll TABLE
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "proc_address.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: quality_formula_test PATH\\VamorProbe.dll TABLE\n");
    return 2;
  }
  HMODULE probe = LoadLibraryA(argv[1]);
  if (probe == nullptr) {
    std::printf("FAIL LoadLibrary(%s), error %lu\n", argv[1], GetLastError());
    return 1;
  }
  using QualityFunction = int (*)(int, int);
  auto quality = ProcAddress<QualityFunction>(probe, "ProbeQualityScore");
  std::FILE* table = std::fopen(argv[2], "r");
  if (quality == nullptr || table == nullptr) {
    std::printf("FAIL ProbeQualityScore or table %s missing\n", argv[2]);
    return 1;
  }
  int p = 0, s = 0, expected = 0, count = 0, different = 0;
  while (std::fscanf(table, "%d %d %d", &p, &s, &expected) == 3) {
    ++count;
    const int q = quality(p, s);
    if (q != expected && ++different <= 20) {
      std::printf("DIFF P=%d S=%d: windows %d, linux %d\n", p, s, q, expected);
    }
  }
  std::fclose(table);
  FreeLibrary(probe);
  std::printf("%d inputs: %d identical, %d different\n", count, count - different, different);
  // 101 percentages times 256 scores.
  return count == 101 * 256 && different == 0 ? 0 : 1;
}
