// Loads Vamor.dll at run time, as a capture application written in any
// language would, scores every listed image through the pointer that
// GetProcAddress returns and compares each score with the Linux library's.
// With a third argument it scores through that cdecl export of the DLL
// instead (a caller library that itself imports GetImgQuality).
//   dynamic_quality_test PATH\Vamor.dll LIST [CALLER_EXPORT]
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
using CallerFunction = int (*)(int width, int height, const unsigned char* pixels);
CallerFunction caller = nullptr;

int ScoreThroughPointer(const VamorTestImage* image) {
  return getImgQuality(image->width, image->height, image->pixels);
}

int ScoreThroughCaller(const VamorTestImage* image) {
  return caller(image->width, image->height, image->pixels);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: dynamic_quality_test DLL LIST [CALLER_EXPORT]\n");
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
  const char* name = argc == 4 ? argv[3] : "GetImgQuality";
  int failures = 0;
  if (argc == 4) {
    caller = ProcAddress<CallerFunction>(module, name);
  } else {
    getImgQuality = ProcAddress<GetImgQualityFunction>(module, name);
  }
  if (caller == nullptr && getImgQuality == nullptr) {
    std::fprintf(stderr, "GetProcAddress(%s) failed, error %lu\n", name, GetLastError());
    ++failures;
  } else {
    failures +=
        VamorCompareWithLinux(images, count,
                              caller != nullptr ? ScoreThroughCaller : ScoreThroughPointer) != 0;
  }
  if (!FreeLibrary(module)) {
    std::fprintf(stderr, "FreeLibrary failed, error %lu\n", GetLastError());
    ++failures;
  }
  VamorFreeImageList(images, count);
  return failures == 0 ? 0 : 1;
}
