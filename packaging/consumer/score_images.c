/* Prints "<file>\t<quality>" for each binary PGM file named on the command
 * line, through the installed library's one function. */
#include <stdio.h>
#include <stdlib.h>
#include <vamor.h>

#include "pgm_file.h"

static int score_file(const char* path) {
  long width, height;
  unsigned char* pixels = read_pgm(path, &width, &height);
  int q;
  if (pixels == NULL) return -1;
  q = GetImgQuality((int)width, (int)height, pixels);
  free(pixels);
  return q;
}

int main(int argc, char** argv) {
  int i, status = 0;
  /* Input the library cannot score gives 0, not a crash. */
  if (GetImgQuality(0, 0, NULL) != 0 || GetImgQuality(-1, 5, NULL) != 0) {
    fputs("bad input was not refused\n", stderr);
    return 1;
  }
  for (i = 1; i < argc; ++i) {
    int q = score_file(argv[i]);
    if (q < 0) {
      fprintf(stderr, "%s: not a readable 8-bit binary PGM file\n", argv[i]);
      status = 1;
      continue;
    }
    printf("%s\t%d\n", argv[i], q);
  }
  return status;
}
