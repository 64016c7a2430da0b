/*
 * Turns an image file, or a buffer already in memory, into a GreyImage. ReadImageFile loads the
 * whole file and passes its bytes to DecodeImage, which picks the decoder from the leading bytes
 * and not from the file name. Both stages report failure by returning false with a reason in
 * *error, and both turn std::bad_alloc into such a failure.
 */
#include "image_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "pgm_reader.h"

namespace vamor_tool {
namespace {

bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t length) {
  return size >= length && std::memcmp(data, magic, length) == 0;
}

// Closes the file on every path out of ReadFileBytes.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() {
    // fopen's result goes straight into the closer before it is checked, and fclose must not be
    // given a null pointer.
    if (file != nullptr) std::fclose(file);
  }
};

bool ReadFileBytes(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  // Only regular files: a FIFO or a device would block or never end.
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = "is a directory";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = "not a regular file";
    return false;
  }
  // Checked before the buffer is sized from st_size, so an oversized file costs no allocation.
  if (info.st_size > kMaxFileBytes) {
    *error = "file too large (more than 1 GiB)";
    return false;
  }
  FileCloser f{std::fopen(path.c_str(), "rb")};
  if (f.file == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->resize(static_cast<size_t>(info.st_size));
  // An empty file skips fread and succeeds with no bytes; DecodeImage then reports it as empty. A
  // file that grew since stat is read only up to the size seen there.
  size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f.file);
  if (got != bytes->size() || std::ferror(f.file)) {
    *error = std::ferror(f.file) ? std::strerror(errno) : "file shrank while being read";
    return false;
  }
  return true;
}

}  // namespace

ImageFormat DetectImageFormat(const uint8_t* data, size_t size) {
  if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::kPng;
  // The lengths are passed explicitly because these signatures contain a NUL byte, where strlen
  // would stop. '*' marks classic TIFF and '+' BigTIFF, each in both byte orders.
  if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4) ||
      StartsWith(data, size, "II+\0", 4) || StartsWith(data, size, "MM\0+", 4)) {
    return ImageFormat::kTiff;
  }
  if (StartsWith(data, size, "\xff\xd8\xff", 3)) return ImageFormat::kJpeg;
  if (StartsWith(data, size, "BM", 2)) return ImageFormat::kBmp;
  // Every netpbm variant goes to the PGM reader, which names what it lacks.
  if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return ImageFormat::kPgm;
  return ImageFormat::kUnknown;
}

bool HasImageExtension(const std::string& path) {
  // Searching for the dot and the slash together keeps a dot in a directory name from counting:
  // "a.png/scan" finds the slash first from the end and has no extension.
  size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "pgm" || ext == "png" || ext == "tif" || ext == "tiff" || ext == "jpg" ||
         ext == "jpeg" || ext == "bmp";
}

bool DecodeImage(const uint8_t* data, size_t size, GreyImage* image, std::string* error) {
  if (size == 0) {
    *error = "empty file";
    return false;
  }
  // Cleared here because a decoder may set these only when the file states a resolution; a reused
  // GreyImage would otherwise keep the values of the image before.
  image->dpi = 0;
  image->dpiUnitless = false;
  try {
    switch (DetectImageFormat(data, size)) {
      case ImageFormat::kPng:
        return DecodePng(data, size, image, error);
      case ImageFormat::kTiff:
        return DecodeTiff(data, size, image, error);
      case ImageFormat::kJpeg:
        return DecodeJpeg(data, size, image, error);
      case ImageFormat::kBmp:
        return DecodeBmp(data, size, image, error);
      case ImageFormat::kPgm:
        return ParsePgm(data, size, image, error);
      case ImageFormat::kUnknown:
        break;
    }
    *error = "unrecognised image format (not PGM, PNG, TIFF, JPEG or BMP)";
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
  }
  return false;
}

bool ReadImageFile(const std::string& path, GreyImage* image, std::string* error) {
  std::vector<uint8_t> bytes;
  return ReadImageFile(path, image, error, &bytes);
}

// The caller's buffer keeps the file's bytes even when decoding them fails.
bool ReadImageFile(const std::string& path, GreyImage* image, std::string* error,
                   std::vector<uint8_t>* fileBytes) {
  try {
    if (!ReadFileBytes(path, fileBytes, error)) return false;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  return DecodeImage(fileBytes->data(), fileBytes->size(), image, error);
}

}  // namespace vamor_tool
