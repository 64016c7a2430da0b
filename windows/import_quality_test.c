/* A C caller linked against the import library Vamor.lib: the loader binds
 * GetImgQuality when the program starts. Scores every listed image and
 * compares each score with the Linux library's.
 *   import_quality_test LIST */
#include <stdio.h>

#include "image_list.h"
#include "vamor.h"

static int ScoreThroughImport(const VamorTestImage* image) {
  return GetImgQuality(image->width, image->height, image->pixels);
}

int main(int argc, char** argv) {
  VamorTestImage* images = NULL;
  int count, different;
  if (argc != 2) {
    fprintf(stderr, "usage: import_quality_test LIST\n");
    return 2;
  }
  count = VamorLoadImageList(argv[1], &images);
  if (count < 0) return 1;
  different = VamorCompareWithLinux(images, count, ScoreThroughImport);
  VamorFreeImageList(images, count);
  return different == 0 ? 0 : 1;
}
