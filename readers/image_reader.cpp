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

// Closes the file on every path out of ReadRegularFile.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

}  // namespace

bool ReadRegularFile(const std::string& path, int64_t maxBytes, std::vector<uint8_t>* bytes,
                     std::string* error) {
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
  if (info.st_size > maxBytes) {
    const bool gib = maxBytes >= (int64_t{1} << 30);
    *error = "file too large (more than " + std::to_string(maxBytes >> (gib ? 30 : 20)) +
             (gib ? " GiB)" : " MiB)");
    return false;
  }
  FileCloser f{std::fopen(path.c_str(), "rb")};
  if (f.file == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  bytes->resize(static_cast<size_t>(info.st_size));
  size_t got = bytes->empty() ? 0 : std::fread(bytes->data(), 1, bytes->size(), f.file);
  if (got != bytes->size() || std::ferror(f.file)) {
    *error = std::ferror(f.file) ? std::strerror(errno) : "file shrank while being read";
    return false;
  }
  return true;
}

ImageFormat DetectImageFormat(const uint8_t* data, size_t size) {
  if (StartsWith(data, size, "\x89PNG\r\n\x1a\n", 8)) return ImageFormat::kPng;
  if (StartsWith(data, size, "II*\0", 4) || StartsWith(data, size, "MM\0*", 4) ||
      StartsWith(data, size, "II+\0", 4) || StartsWith(data, size, "MM\0+", 4)) {
    return ImageFormat::kTiff;
  }
  if (StartsWith(data, size, "\xff\xd8\xff", 3)) return ImageFormat::kJpeg;
  if (StartsWith(data, size, "BM", 2)) return ImageFormat::kBmp;
  if (StartsWith(data, size, "\xff\xa0\xff", 3)) return ImageFormat::kWsq;
  if (StartsWith(data, size, "\0\0\0\x0cjP  \r\n\x87\n", 12) ||
      StartsWith(data, size, "\xff\x4f\xff\x51", 4)) {
    return ImageFormat::kJpeg2000;
  }
  // Every netpbm variant goes to the PGM reader, which names what it lacks.
  if (size >= 2 && data[0] == 'P' && data[1] >= '1' && data[1] <= '7') return ImageFormat::kPgm;
  return ImageFormat::kUnknown;
}

bool HasImageExtension(const std::string& path) {
  size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const char* known : {"pgm", "ppm", "pbm", "pnm", "png", "tif", "tiff", "jpg", "jpeg", "bmp",
                            "jp2", "j2k", "j2c", "wsq"}) {
    if (ext == known) return true;
  }
  return false;
}

std::string OneLineCause(const std::string& text) {
  std::string out;
  bool gap = false;
  for (unsigned char ch : text) {
    if (ch <= ' ' || ch == 0x7f) {
      gap = true;
      continue;
    }
    if (gap && !out.empty()) out += ' ';
    gap = false;
    out += static_cast<char>(ch);
  }
  return out;
}

bool DecodePnm(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
               const DecodeLimits& limits) {
  PnmHeader header;
  if (!ParsePnmHeader(data, size, &header, error)) return false;
  // The raster is in memory already; the decode adds the 8-bit image alone.
  const uint64_t result = static_cast<uint64_t>(header.width) * header.height;
  return AcceptHeader(limits, header.name, header.width, header.height, {}, result, image, error) &&
         ParsePnmPixels(data, size, header, image, error);
}

bool DecodeImage(const uint8_t* data, size_t size, GreyImage* image, std::string* error,
                 const DecodeLimits& limits) {
  // What the image held from an earlier decode goes back first, so that a
  // worker waiting for the budget holds none of it.
  image->reservation.reset();
  image->dpi = 0;
  image->dpiUnitless = false;
  image->format = "";  // the density's meaning may depend on it (see resolution_rule.h)
  image->warning.clear();
  if (size == 0) {
    *error = "empty file";
    return false;
  }
  bool ok = false;
  try {
    switch (DetectImageFormat(data, size)) {
      case ImageFormat::kPng:
        ok = DecodePng(data, size, image, error, limits);
        break;
      case ImageFormat::kTiff:
        ok = DecodeTiff(data, size, image, error, limits);
        break;
      case ImageFormat::kJpeg:
        ok = DecodeJpeg(data, size, image, error, limits);
        break;
      case ImageFormat::kBmp:
        ok = DecodeBmp(data, size, image, error, limits);
        break;
      case ImageFormat::kWsq:
        ok = DecodeWsq(data, size, image, error, limits);
        break;
      case ImageFormat::kJpeg2000:
        ok = DecodeJp2(data, size, image, error, limits);
        break;
      case ImageFormat::kPgm:
        ok = DecodePnm(data, size, image, error, limits);
        break;
      case ImageFormat::kUnknown:
        *error =
            "unrecognised image format (not PGM, PPM, PBM, PNG, TIFF, JPEG, BMP, JPEG 2000 or WSQ)";
        break;
    }
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    ok = false;
  }
  if (ok) {
    // The decode's buffers are gone; the image keeps its pixels' share.
    ShrinkDecodeReservation(image, image->pixels.capacity());
  } else {
    image->reservation.reset();
  }
  try {
    if (ok) {
      image->warning = OneLineCause(image->warning);
    } else {
      *error = OneLineCause(*error);
      if (error->empty()) *error = "unreadable image";
    }
  } catch (const std::bad_alloc&) {
    if (!ok) *error = "out of memory";
  }
  return ok;
}

bool DecodeImage(const uint8_t* data, size_t size, GreyImage* image, std::string* error) {
  return DecodeImage(data, size, image, error, DecodeLimits());
}

bool ReadImageFile(const std::string& path, GreyImage* image, std::string* error) {
  std::vector<uint8_t> bytes;
  return ReadImageFile(path, image, error, &bytes);
}

bool ReadImageFile(const std::string& path, GreyImage* image, std::string* error,
                   std::vector<uint8_t>* fileBytes, const DecodeLimits& limits) {
  try {
    if (!ReadRegularFile(path, kMaxFileBytes, fileBytes, error)) return false;
  } catch (const std::bad_alloc&) {
    *error = "out of memory";
    return false;
  }
  return DecodeImage(fileBytes->data(), fileBytes->size(), image, error, limits);
}

}  // namespace vamor_tool
