#include "decode_limits.h"

#include <cstdio>
#include <new>

#include "api/extract_template.h"
#include "decode_budget.h"

namespace vamor_tool {
namespace {

// What GreyImage::reservation points to.
struct HeldBytes {
  uint64_t bytes;
  ~HeldBytes() { DecodeBudget::Process().Release(bytes); }
};

}  // namespace

bool ReserveDecodeMemory(GreyImage* image, uint64_t bytes) noexcept {
  image->reservation.reset();
  try {
    // The record first: once the bytes are taken nothing can fail.
    auto held = std::make_shared<HeldBytes>();
    held->bytes = 0;
    if (!DecodeBudget::Process().Acquire(bytes)) return false;
    held->bytes = bytes;
    image->reservation = std::move(held);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void ShrinkDecodeReservation(GreyImage* image, uint64_t bytes) noexcept {
  auto* held = static_cast<HeldBytes*>(image->reservation.get());
  if (held == nullptr || bytes >= held->bytes) return;
  DecodeBudget::Process().Release(held->bytes - bytes);
  held->bytes = bytes;
}

bool ResolutionAccepted(int64_t width, int64_t height, const Resolution& resolution,
                        std::string* error) {
  const int dpi = resolution.dpi;
  char text[320];
  if (dpi < vamor::kMinDpi || dpi > vamor::kMaxDpi) {
    std::snprintf(text, sizeof text, "resolution %d dpi (%s) outside %d..%d dpi%s", dpi,
                  resolution.source, vamor::kMinDpi, vamor::kMaxDpi,
                  std::string(resolution.source) == "file" ? "; set it with --dpi" : "");
    *error = text;
    return false;
  }
  int w = 0, h = 0;
  if (width > INT32_MAX || height > INT32_MAX ||
      !vamor::NormalizedSize(static_cast<int>(width), static_cast<int>(height), dpi, &w, &h)) {
    // The limits hold for the image resampled to 500 dpi.
    std::snprintf(text, sizeof text,
                  "image of %lldx%lld pixels at %d dpi is too small or too large to process "
                  "(%lldx%lld at 500 dpi; each side at least %d, at most %lld pixels in all)",
                  static_cast<long long>(width), static_cast<long long>(height), dpi,
                  static_cast<long long>(width * 500 / dpi),
                  static_cast<long long>(height * 500 / dpi), vamor::kMinImageSide,
                  static_cast<long long>(vamor::kMaxImagePixels));
    *error = text;
    return false;
  }
  return true;
}

bool ReserveForHeader(const DecodeLimits& limits, const char* format, int64_t width, int64_t height,
                      const FileDensity& density, uint64_t workBytes, GreyImage* image,
                      std::string* error) noexcept {
  try {
    if (!ImageSizeAccepted(width, height)) {
      *error = std::string(format) + " image size out of range";
      return false;
    }
    if (limits.rule != nullptr &&
        !ResolutionAccepted(width, height, ChooseResolution(density, *limits.rule), error)) {
      return false;
    }
    const uint64_t total = DecodeBudget::Process().Total();
    if (workBytes > total) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "decoding this %lldx%lld %s image needs %llu MiB, more than the %llu MiB "
                    "allowed",
                    static_cast<long long>(width), static_cast<long long>(height), format,
                    static_cast<unsigned long long>((workBytes + (1 << 20) - 1) >> 20),
                    static_cast<unsigned long long>(total >> 20));
      *error = text;
      return false;
    }
    if (!ReserveDecodeMemory(image, workBytes)) {
      *error = "out of memory";
      return false;
    }
    return true;
  } catch (const std::bad_alloc&) {
    // The cause itself could not be written; the caller reports an unreadable image.
    return false;
  }
}

}  // namespace vamor_tool
