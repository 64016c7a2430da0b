/* Times GetImgQuality on every listed image: the least and the median time
 * of ROUNDS calls after three warm-up calls, on one thread, with the
 * system's monotonic counter (QueryPerformanceCounter on Windows). Built for
 * Windows against Vamor.dll and for Linux against the same sources, so that
 * both libraries are timed on the same images in the same run. A
 * measurement, not a test: it checks nothing but prints the times.
 *   quality_timing LIST [ROUNDS] */
#include <stdio.h>
#include <stdlib.h>

#include "image_list.h"
#include "vamor.h"

#ifdef _WIN32
#include <windows.h>
static double Seconds(void) {
  static LARGE_INTEGER frequency;
  LARGE_INTEGER now;
  if (frequency.QuadPart == 0) QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}
#else
#include <time.h>
static double Seconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec * 1e-9;
}
#endif

static int Ascending(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return x < y ? -1 : x > y;
}

int main(int argc, char** argv) {
  VamorTestImage* images = NULL;
  int count, i, r, rounds = argc > 2 ? atoi(argv[2]) : 30;
  double* times;
  if (argc < 2 || argc > 3 || rounds < 1) {
    fprintf(stderr, "usage: quality_timing LIST [ROUNDS]\n");
    return 2;
  }
  count = VamorLoadImageList(argv[1], &images);
  if (count < 0) return 1;
  times = (double*)malloc(sizeof(double) * (size_t)rounds);
  if (times == NULL) return 1;
  for (i = 0; i < count; ++i) {
    const VamorTestImage* image = &images[i];
    int quality = 0;
    for (r = 0; r < 3; ++r) quality = GetImgQuality(image->width, image->height, image->pixels);
    for (r = 0; r < rounds; ++r) {
      const double start = Seconds();
      quality = GetImgQuality(image->width, image->height, image->pixels);
      times[r] = Seconds() - start;
    }
    qsort(times, (size_t)rounds, sizeof(double), Ascending);
    printf("%dx%d\t%d\tleast %.3f ms\tmedian %.3f ms\t%s\n", image->width, image->height, quality,
           times[0] * 1e3, times[rounds / 2] * 1e3, image->path);
  }
  free(times);
  VamorFreeImageList(images, count);
  return 0;
}
