// Loads Vamor.dll at run time, as a capture application written in any
// language would, scores every listed image through the pointer that
// GetProcAddress returns and compares each score with the Linux library's.
//   dynamic_quality_test PATH\Vamor.dll LIST
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>

#include "image_list.h"
#include "proc_address.h"
#include "vamor.h"

namespace {

GetImgQualityFunction getImgQuality = nullptr;

int ScoreThroughPointer(const VamorTestImage* image) {
  return getImgQuality(image->width, image->height, image->pixels);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dynamic_quality_test DLL LIST\n");
    return 2;
  }
  VamorTestImage* images = nullptr;
  const int count = VamorLoadImageList(argv[2], &images);
  if (count < 0) return 1;

  HMODULE module = LoadLibraryA(argv[1]);
  if (module == nullptr) {
    std::fprintf(stderr, "LoadLibrary(%s) failed, error %lu\n", argv[1], GetLastError());
    VamorFreeImageList(images, count);
    return 1;
  }
  getImgQuality = ProcAddress<GetImgQualityFunction>(module, "GetImgQuality");
  int failures = 0;
  if (getImgQuality == nullptr) {
    std::fprintf(stderr, "GetProcAddress(GetImgQuality) failed, error %lu\n", GetLastError());
    ++failures;
  } else {
    failures += VamorCompareWithLinux(images, count, ScoreThroughPointer) != 0;
  }
  if (!FreeLibrary(module)) {
    std::fprintf(stderr, "FreeLibrary failed, error %lu\n", GetLastError());
    ++failures;
  }
  VamorFreeImageList(images, count);
  return failures == 0 ? 0 : 1;
}
