/*
 * Loads a list of greyscale images with their expected qualities into one C array, and runs a
 * scoring callback over that array to count mismatches. Each line is split, its PGM file read, and
 * the pixels copied into a block owned by the entry. The array and the pixel blocks come from
 * malloc and realloc, so C callers can hold them, and must go back through VamorFreeImageList with
 * the returned count. Loading is all or nothing: the first bad line or image releases everything
 * read so far.
 */
#include "image_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "pgm_reader.h"

namespace {

// Splits "<path>\t<quality>" (trailing CR/LF already removed).
bool ParseLine(const std::string& line, std::string* path, int* quality) {
  // The last tab separates the fields, so a path may itself contain tabs. An empty path or an
  // empty quality is refused.
  const size_t tab = line.rfind('\t');
  if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) return false;
  char* end = nullptr;
  const long q = std::strtol(line.c_str() + tab + 1, &end, 10);
  // Trailing characters such as in "87x" leave end before the terminator and are refused. A number
  // too large for long is clamped by strtol and then fails the range check.
  if (*end != '\0' || q < 0 || q > 255) return false;
  *path = line.substr(0, tab);
  *quality = static_cast<int>(q);
  return true;
}

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* backslash = std::strrchr(path, '\\');
  // The later separator wins when a path mixes both kinds.
  if (backslash != nullptr && (slash == nullptr || backslash > slash)) slash = backslash;
  return slash != nullptr ? slash + 1 : path;
}

}  // namespace

extern "C" int VamorLoadImageList(const char* listPath, VamorTestImage** images) {
  *images = nullptr;
  std::FILE* list = std::fopen(listPath, "rb");
  if (list == nullptr) {
    std::fprintf(stderr, "cannot open image list %s\n", listPath);
    return -1;
  }
  int count = 0;
  int capacity = 0;
  VamorTestImage* all = nullptr;
  char buffer[2048];
  int lineNumber = 0;
  bool ok = true;
  while (ok && std::fgets(buffer, sizeof buffer, list) != nullptr) {
    ++lineNumber;
    std::string line(buffer);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    std::string path;
    int quality = 0;
    // sizeof doesn't evaluate all, which may still be null. Paths of up to 1023 characters pass,
    // leaving room for the terminator copied below.
    if (!ParseLine(line, &path, &quality) || path.size() >= sizeof(all->path)) {
      std::fprintf(stderr, "%s:%d: malformed line '%s'\n", listPath, lineNumber, line.c_str());
      ok = false;
      break;
    }
    vamor_tool::GreyImage image;
    std::string error;
    if (!vamor_tool::ReadPgmFile(path, &image, &error)) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
      ok = false;
      break;
    }
    // Capacity goes 64, 128, 256 and so on, so entries may move while loading; pointers to them
    // don't outlast an iteration.
    if (count == capacity) {
      capacity = capacity == 0 ? 64 : capacity * 2;
      auto* grown = static_cast<VamorTestImage*>(
          std::realloc(all, static_cast<size_t>(capacity) * sizeof(VamorTestImage)));
      // A failed realloc leaves the old block valid, so all keeps pointing to it for the cleanup
      // after the loop.
      if (grown == nullptr) {
        std::fprintf(stderr, "out of memory reading %s\n", path.c_str());
        ok = false;
        break;
      }
      all = grown;
    }
    VamorTestImage& entry = all[count];
    std::memset(&entry, 0, sizeof entry);
    std::memcpy(entry.path, path.c_str(), path.size() + 1);
    entry.width = image.width;
    entry.height = image.height;
    entry.linuxQuality = quality;
    entry.pixels = static_cast<unsigned char*>(std::malloc(image.pixels.size()));
    if (entry.pixels == nullptr) {
      std::fprintf(stderr, "out of memory reading %s\n", path.c_str());
      ok = false;
      break;
    }
    std::memcpy(entry.pixels, image.pixels.data(), image.pixels.size());
    // Counted only once the entry owns its pixels, so the cleanup never touches a half-built
    // entry.
    ++count;
  }
  std::fclose(list);
  if (!ok) {
    VamorFreeImageList(all, count);
    return -1;
  }
  *images = all;
  return count;
}

extern "C" void VamorFreeImageList(VamorTestImage* images, int count) {
  for (int i = 0; i < count; ++i) std::free(images[i].pixels);
  std::free(images);
}

extern "C" int VamorCompareWithLinux(const VamorTestImage* images, int count,
                                     VamorScoreFunction score) {
  // Returning -1 rather than 0 keeps an empty list from passing as full agreement in callers that
  // test for zero.
  if (count <= 0) {
    std::printf("no images to compare\n");
    return -1;
  }
  int different = 0;
  for (int i = 0; i < count; ++i) {
    const int q = score(&images[i]);
    const bool same = q == images[i].linuxQuality;
    if (!same) ++different;
    std::printf("%-4s linux %3d  windows %3d  %dx%d  %s\n", same ? "ok" : "DIFF",
                images[i].linuxQuality, q, images[i].width, images[i].height,
                BaseName(images[i].path));
  }
  std::printf("%d images: %d identical, %d different\n", count, count - different, different);
  return different;
}
