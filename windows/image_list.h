/* The images a Windows test scores, with the quality the Linux library gave
 * each of them. The list file has one line per image, "<path>\t<quality>",
 * as `vamor quality` prints it. Usable from C and C++. */
#ifndef VAMOR_WINDOWS_IMAGE_LIST_H
#define VAMOR_WINDOWS_IMAGE_LIST_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VamorTestImage {
  char path[1024];
  int width;
  int height;
  unsigned char* pixels; /* height rows of width bytes */
  int linuxQuality;
} VamorTestImage;

/* Reads the list and every image on it. Returns the number of images, or -1
 * after printing why to stderr (unreadable list or image, malformed line). */
int VamorLoadImageList(const char* listPath, VamorTestImage** images);
void VamorFreeImageList(VamorTestImage* images, int count);

/* Scores every image with `score` and prints one line per image and a
 * summary. Returns the number of images whose score differs from the Linux
 * one, or -1 when the list is empty. */
typedef int (*VamorScoreFunction)(const VamorTestImage* image);
int VamorCompareWithLinux(const VamorTestImage* images, int count, VamorScoreFunction score);

#ifdef __cplusplus
}
#endif

#endif
