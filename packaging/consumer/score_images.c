/* Prints "<file>\t<quality>" for each binary PGM file named on the command
 * line, through the installed library's one function. */
#include <stdio.h>
#include <stdlib.h>
#include <vamor.h>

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

static int score_file(const char* path) {
  FILE* f = fopen(path, "rb");
  long width, height, maxval;
  unsigned char* pixels;
  int ok;
  if (f == NULL) return -1;
  ok = fgetc(f) == 'P' && fgetc(f) == '5' && read_number(f, &width) && read_number(f, &height) &&
       read_number(f, &maxval) && maxval == 255 && width > 0 && height > 0;
  pixels = ok ? malloc((size_t)width * (size_t)height) : NULL;
  ok = pixels != NULL &&
       fread(pixels, 1, (size_t)width * (size_t)height, f) == (size_t)width * (size_t)height;
  fclose(f);
  if (!ok) {
    free(pixels);
    return -1;
  }
  ok = GetImgQuality((int)width, (int)height, pixels);
  free(pixels);
  return ok;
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
