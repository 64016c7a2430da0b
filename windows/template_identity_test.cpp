// The whole extraction, not only the quality, must give the same bytes on
// 32-bit Windows as on Linux: compares the template of every listed image,
// made in the Windows build (VamorProbe.dll, the objects of Vamor.dll), with
// the one the Linux tool wrote. Differences in minutiae, singular points or
// the direction grid would show here even where the quality agrees.
//   template_identity_test PATH\VamorProbe.dll LIST TEMPLATE_DIR
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "image_list.h"
#include "proc_address.h"

namespace {

bool ReadFile(const std::string& path, std::vector<unsigned char>* bytes) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  unsigned char chunk[4096];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    bytes->insert(bytes->end(), chunk, chunk + n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: template_identity_test PATH\\VamorProbe.dll LIST TEMPLATE_DIR\n");
    return 2;
  }
  VamorTestImage* images = nullptr;
  const int count = VamorLoadImageList(argv[2], &images);
  if (count < 0) return 1;
  HMODULE probe = LoadLibraryA(argv[1]);
  if (probe == nullptr) {
    std::printf("FAIL LoadLibrary(%s), error %lu\n", argv[1], GetLastError());
    VamorFreeImageList(images, count);
    return 1;
  }
  using ExtractFunction = int (*)(int, int, const unsigned char*, unsigned char*, int*);
  using SizeFunction = int (*)();
  auto extract = ProcAddress<ExtractFunction>(probe, "ProbeExtractTemplate");
  auto maxBytes = ProcAddress<SizeFunction>(probe, "ProbeMaxTemplateBytes");
  if (extract == nullptr || maxBytes == nullptr) {
    std::printf("FAIL probe exports missing\n");
    return 1;
  }

  std::vector<unsigned char> windows(static_cast<size_t>(maxBytes()));
  int different = 0;
  for (int i = 0; i < count; ++i) {
    const std::string name = BaseName(images[i].path);
    std::vector<unsigned char> reference;
    if (!ReadFile(std::string(argv[3]) + "/" + name + ".tpl", &reference)) {
      std::printf("FAIL no Linux template for %s\n", name.c_str());
      ++different;
      continue;
    }
    int length = -1;
    const int result =
        extract(images[i].width, images[i].height, images[i].pixels, windows.data(), &length);
    size_t firstDifference = 0;
    const bool sameLength = length >= 0 && static_cast<size_t>(length) == reference.size();
    while (sameLength && firstDifference < reference.size() &&
           windows[firstDifference] == reference[firstDifference]) {
      ++firstDifference;
    }
    if (sameLength && firstDifference == reference.size()) {
      std::printf("ok   %5d bytes  %s\n", length, name.c_str());
    } else {
      ++different;
      std::printf(
          "DIFF result %d, windows %d bytes, linux %zu bytes, first difference at %zu  %s\n",
          result, length, reference.size(), firstDifference, name.c_str());
    }
  }
  FreeLibrary(probe);
  VamorFreeImageList(images, count);
  std::printf("%d templates: %d identical, %d different\n", count, count - different, different);
  return count > 0 && different == 0 ? 0 : 1;
}
