/* VamorExtract.dll through its MinGW import library, as a C program links
 * it: every listed image must score as on Linux (VamorScore at 500 dpi) and
 * give the Linux tool's template bytes (VamorExtract); each record must
 * decode again and write an ISO record that reads back. One process for all
 * images, since starting Wine is slow.
 *   extract_library_test LIST TEMPLATE_DIR */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "image_list.h"
#include "vamor_extract.h"

/* Returns a malloc'd buffer that the caller must free, or NULL when the file can't be opened,
   measured or read in full. *size is not written when fopen or the first fseek fails, so the
   caller sets it beforehand. */
static unsigned char* ReadWhole(const char* path, long* size) {
  FILE* f = fopen(path, "rb");
  unsigned char* bytes = NULL;
  if (f == NULL) return NULL;
  if (fseek(f, 0, SEEK_END) == 0 && (*size = ftell(f)) >= 0 && fseek(f, 0, SEEK_SET) == 0) {
    /* The extra byte keeps the request above zero for an empty file, where malloc(0) could return
       NULL and look like a failure. */
    bytes = malloc((size_t)*size + 1);
    if (bytes != NULL && fread(bytes, 1, (size_t)*size, f) != (size_t)*size) {
      free(bytes);
      bytes = NULL;
    }
  }
  fclose(f);
  return bytes;
}

/* Accepts both separators, so "C:\set/a.pgm" gives "a.pgm". A path without a separator comes back
   whole, and the result points into the argument. */
static const char* BaseName(const char* path) {
  const char* name = path;
  const char* p;
  for (p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  return name;
}

/* Returns 0 when the image agrees with Linux in every respect checked. */
static int CheckImage(const VamorTestImage* image, const char* templateDir, VamorContext* context,
                      VamorFeatures* f, VamorFeatures* decoded, VamorMinutiaRecord* record) {
  char path[2048];
  long size = 0;
  unsigned char* reference;
  unsigned char iso[4096];
  size_t isoLength = 0;
  const int score = VamorScore(context, image->width, image->height, image->pixels, 500);
  int result, same;
  /* f comes from malloc and is reused for every image, so its size field is set again before each
     extraction. */
  f->size = sizeof *f;
  result = VamorExtract(context, image->width, image->height, image->pixels, 500, f);
  /* The quality must match Linux by two routes: the score alone and the one stored by the
     extraction. VAMOR_NOT_PASSED is the one negative result accepted here, and such an image still
     goes through the template checks below. */
  if (score != image->linuxQuality || (result < 0 && result != VAMOR_NOT_PASSED) ||
      f->quality != image->linuxQuality) {
    printf("DIFF score %d, extract %d (quality %d), linux %d  %s\n", score, result, f->quality,
           image->linuxQuality, BaseName(image->path));
    return 1;
  }
  /* The image's extension stays in the name: "x/a.pgm" is compared with "a.pgm.tpl" in
     templateDir. Images with equal base names therefore share one reference file. */
  snprintf(path, sizeof path, "%s/%s.tpl", templateDir, BaseName(image->path));
  reference = ReadWhole(path, &size);
  /* The order matters: a missing reference or a different length ends the test before memcmp reads
     any bytes. */
  same = reference != NULL && size == f->templateLength &&
         memcmp(reference, f->templateBytes, (size_t)size) == 0;
  free(reference);
  if (!same) {
    printf("DIFF template of %d bytes, linux %ld  %s\n", f->templateLength, size,
           BaseName(image->path));
    return 1;
  }
  decoded->size = sizeof *decoded;
  record->size = sizeof *record;
  /* Each step feeds the next, and || stops at the first failure, so the ISO record is read only
     after it was written and isoLength set. The record's minutia count is capped at 255: 300
     minutiae must read back as 255, while 40 stay 40. */
  if (VamorDecodeTemplate(f->templateBytes, (size_t)f->templateLength, decoded) != VAMOR_OK ||
      decoded->minutiaCount != f->minutiaCount ||
      VamorWriteMinutiaRecord(f, VAMOR_RECORD_ISO, iso, sizeof iso, &isoLength) != VAMOR_OK ||
      VamorReadMinutiaRecord(iso, isoLength, 0, record) != VAMOR_OK ||
      record->minutiaCount != (f->minutiaCount < 255 ? f->minutiaCount : 255)) {
    printf("FAIL decoding the template or the ISO record  %s\n", BaseName(image->path));
    return 1;
  }
  /* The matcher: a print against its own decoded template is the same print. */
  if (VamorCompare(f, decoded) != (f->minutiaCount > 0 ? 10000 : VAMOR_ERROR_NO_MINUTIAE)) {
    printf("FAIL comparing the features with their template  %s\n", BaseName(image->path));
    return 1;
  }
  printf("ok   quality %3d  %4d minutiae  %5d bytes  %s\n", score, f->minutiaCount,
         f->templateLength, BaseName(image->path));
  return 0;
}

int main(int argc, char** argv) {
  VamorTestImage* images = NULL;
  VamorFeatures* f = malloc(sizeof *f);
  VamorFeatures* decoded = malloc(sizeof *decoded);
  VamorMinutiaRecord* record = malloc(sizeof *record);
  VamorContext* context = VamorCreateContext();
  int count, i, different = 0;
  if (argc != 3) {
    fprintf(stderr, "usage: extract_library_test LIST TEMPLATE_DIR\n");
    return 2;
  }
  if (f == NULL || decoded == NULL || record == NULL || context == NULL) return 1;
  /* Checks that need no image list, run first so that a mismatched DLL fails early. An 8x8 image
     must be refused; templateBytes only serves as a pixel pointer here, as nothing has filled it
     yet. strcmp yields non-zero on a difference, which counts as failure. */
  if (VamorExtractVersion() != VAMOR_EXTRACT_VERSION ||
      VamorScore(context, 8, 8, f->templateBytes, 500) != VAMOR_ERROR_BAD_IMAGE ||
      VamorSetParam(NULL, 10000, 1) != VAMOR_ERROR_NO_CONTEXT ||
      strcmp(VamorErrorMessage(VAMOR_ERROR_BAD_RESOLUTION), "resolution outside 50..5000 dpi")) {
    printf("FAIL version, error codes or messages\n");
    return 1;
  }
  count = VamorLoadImageList(argv[1], &images);
  if (count < 0) return 1;
  /* CheckImage returns 0 or 1, so the sum is the number of failing images. A failure doesn't stop
     the loop, and the context and the three buffers are shared by all images. */
  for (i = 0; i < count; ++i)
    different += CheckImage(&images[i], argv[2], context, f, decoded, record);
  printf("%d images: %d as on Linux, %d different\n", count, count - different, different);
  VamorFreeImageList(images, count);
  VamorFreeContext(context);
  free(f);
  free(decoded);
  free(record);
  /* An empty list loads without error but still fails the test, since nothing was compared. */
  return count > 0 && different == 0 ? 0 : 1;
}
