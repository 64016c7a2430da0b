/* Prints "<file>\t<minutiae>\t<template in hex>" for each binary PGM file
 * named on the command line (500 dpi), through the installed feature
 * library: the library-owned record for the first file, a record of the
 * program's own for the others. */
#include <stdio.h>
#include <stdlib.h>
#include <vamor_extract.h>

#include "pgm_file.h"

int main(int argc, char** argv) {
  int i, status = 0;
  VamorContext* context = VamorCreateContext();
  VamorFeatures* own = malloc(sizeof *own);
  if (context == NULL || own == NULL) {
    fputs("out of memory\n", stderr);
    return 1;
  }
  if (VamorExtractVersion() != VAMOR_EXTRACT_VERSION) {
    fputs("the library is not the version of its header\n", stderr);
    return 1;
  }
  for (i = 1; i < argc; ++i) {
    long width, height;
    unsigned char* pixels = read_pgm(argv[i], &width, &height);
    VamorFeatures* f = own;
    int result, k;
    if (pixels == NULL) {
      fprintf(stderr, "%s: not a readable 8-bit binary PGM file\n", argv[i]);
      status = 1;
      continue;
    }
    if (i == 1) {
      result = VamorExtractNew(context, (int)width, (int)height, pixels, 500, &f);
    } else {
      own->size = sizeof *own;
      result = VamorExtract(context, (int)width, (int)height, pixels, 500, own);
    }
    free(pixels);
    if (result < 0 && result != VAMOR_NOT_PASSED) {
      fprintf(stderr, "%s: %s\n", argv[i], VamorErrorMessage(result));
      status = 1;
      continue;
    }
    printf("%s\t%d\t", argv[i], f->minutiaCount);
    for (k = 0; k < f->templateLength; ++k) printf("%02x", f->templateBytes[k]);
    printf("\n");
    if (f != own) VamorFreeFeatures(f);
  }
  free(own);
  VamorFreeContext(context);
  return status;
}
