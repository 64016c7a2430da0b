#include "image_reader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>

#include "pgm_reader.h"

namespace vamor_tool {
namespace {

// Closes the file on every path out of ReadRegularFile.
struct FileCloser {
  std::FILE* file;
  ~FileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

}  // namespace

bool ReadRegularFile(const std::string& path, int64_t maxBytes, std::vector<uint8_t>* bytes,
                     std::string* error, FileBudgetHold* hold, uint64_t decodeBytes) {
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
  // The bytes count against the process budget before they are allocated.
  if (hold != nullptr && !hold->Take(static_cast<uint64_t>(info.st_size), decodeBytes, error)) {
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
    const ImageFormatEntry* format = FindImageFormat(data, size);
    if (format != nullptr) {
      ok = format->decode(data, size, image, error, limits);
    } else {
      *error = "unrecognised image format (not " + ImageFormatNames("or") + ")";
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

namespace {

// Storage kept from the last file beyond this is given back, so that what
// a worker holds outside the budget between files stays small.
constexpr size_t kKeptBytes = size_t{4} << 20;

void Trim(std::vector<uint8_t>* storage) {
  if (storage->capacity() > kKeptBytes) std::vector<uint8_t>().swap(*storage);
}

}  // namespace

bool ReadFileInBudget(const std::string& path, int64_t maxBytes, std::vector<uint8_t>* bytes,
                      std::string* error, const std::function<bool(std::string*)>& use) {
  uint64_t decodeBytes = 0;
  for (int attempt = 0;; ++attempt) {
    FileBudgetHold hold;
    bool ok = false;
    try {
      ok = ReadRegularFile(path, maxBytes, bytes, error, &hold, decodeBytes) && use(error);
    } catch (const std::bad_alloc&) {
      *error = "out of memory";
    }
    // The file's storage goes before its bytes leave the budget.
    bytes->clear();
    Trim(bytes);
    // A decode that found the budget taken while the file was held: read
    // the file again, taking the file's bytes and the decode's at once.
    if (ok || attempt > 0 || hold.DecodeBytesWanted() == 0) return ok;
    decodeBytes = hold.DecodeBytesWanted();
    // The first attempt's cause is no cause of the read that follows.
    error->clear();
  }
}

void DoneWithImage(GreyImage* image) {
  image->reservation.reset();
  Trim(&image->pixels);
}

bool ReadImageFile(const std::string& path, GreyImage* image, std::string* error,
                   std::vector<uint8_t>* fileBytes, const DecodeLimits& limits) {
  image->reservation.reset();
  Trim(&image->pixels);
  return ReadFileInBudget(path, kMaxFileBytes, fileBytes, error, [&](std::string* cause) {
    return DecodeImage(fileBytes->data(), fileBytes->size(), image, cause, limits);
  });
}

}  // namespace vamor_tool
