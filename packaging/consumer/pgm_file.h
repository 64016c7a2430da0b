/* Reading an 8-bit binary PGM file, for the example programs. */
#ifndef PGM_FILE_H
#define PGM_FILE_H

#include <stdio.h>
#include <stdlib.h>

/* Reads the next header number, skipping white space and '#' comments. */
static int read_number(FILE* f, long* value) {
  int c;
  for (;;) {
    c = fgetc(f);
    if (c == '#') {
      while (c != '\n' && c != EOF) c = fgetc(f);
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      break;
    }
  }
  if (c < '0' || c > '9') return 0;
  *value = 0;
  while (c >= '0' && c <= '9') {
    if (*value > 1000000) return 0;
    *value = *value * 10 + (c - '0');
    c = fgetc(f);
  }
  return 1; /* the one white space character after the number is consumed */
}

/* The pixels of a P5 file with maxval 255 (free them), or NULL. */
static unsigned char* read_pgm(const char* path, long* width, long* height) {
  FILE* f = fopen(path, "rb");
  long maxval;
  unsigned char* pixels;
  int ok;
  if (f == NULL) return NULL;
  ok = fgetc(f) == 'P' && fgetc(f) == '5' && read_number(f, width) && read_number(f, height) &&
       read_number(f, &maxval) && maxval == 255 && *width > 0 && *height > 0;
  pixels = ok ? malloc((size_t)*width * (size_t)*height) : NULL;
  ok = pixels != NULL &&
       fread(pixels, 1, (size_t)*width * (size_t)*height, f) == (size_t)*width * (size_t)*height;
  fclose(f);
  if (!ok) {
    free(pixels);
    return NULL;
  }
  return pixels;
}

#endif /* PGM_FILE_H */
