#include "decode_limits.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "api/extract_template.h"
#include "api/image_analysis.h"
#include "decode_budget.h"

namespace vamor_tool {
namespace {

// What GreyImage::reservation points to.
struct HeldBytes {
  uint64_t bytes;
  uint64_t kept;  // what stays beyond the pixels once the decode is done
  ~HeldBytes() { DecodeBudget::Process().Release(bytes); }
};

// The file the calling thread holds in the budget, if any.
thread_local FileBudgetHold* heldFile = nullptr;

uint64_t MiB(uint64_t bytes) {
  return (bytes + (1 << 20) - 1) >> 20;
}

}  // namespace

FileBudgetHold::FileBudgetHold() noexcept : outer_(heldFile) {
  heldFile = this;
}

FileBudgetHold::~FileBudgetHold() {
  DecodeBudget::Process().Release(file_ + prepaid_);
  heldFile = outer_;
}

bool FileBudgetHold::Take(uint64_t fileBytes, uint64_t decodeBytes, std::string* error) noexcept {
  DecodeBudget& budget = DecodeBudget::Process();
  budget.Release(file_ + prepaid_);
  file_ = prepaid_ = wanted_ = 0;
  const uint64_t total = budget.Total();
  if (fileBytes > total || decodeBytes > total - fileBytes ||
      !budget.Acquire(fileBytes + decodeBytes)) {
    try {
      *error = "file too large: reading it needs " + std::to_string(MiB(fileBytes + decodeBytes)) +
               " MiB, more than the " + std::to_string(total >> 20) + " MiB allowed";
    } catch (const std::bad_alloc&) {
    }
    return false;
  }
  file_ = fileBytes;
  prepaid_ = decodeBytes;
  return true;
}

bool ReserveDecodeMemory(GreyImage* image, uint64_t bytes, uint64_t kept) noexcept {
  image->reservation.reset();
  try {
    // The record first: once the bytes are taken nothing can fail.
    auto held = std::make_shared<HeldBytes>();
    held->bytes = 0;
    held->kept = 0;
    DecodeBudget& budget = DecodeBudget::Process();
    FileBudgetHold* file = heldFile;
    if (file == nullptr) {
      if (!budget.Acquire(bytes)) return false;
    } else if (bytes <= file->prepaid_) {
      file->prepaid_ -= bytes;
    } else if (budget.TryAcquire(bytes - file->prepaid_)) {
      file->prepaid_ = 0;
    } else {
      // Waiting here, with the file held, could wait for ever on another
      // thread that holds its own file.
      file->wanted_ = bytes;
      return false;
    }
    held->bytes = bytes;
    held->kept = kept;
    image->reservation = std::move(held);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

void ShrinkDecodeReservation(GreyImage* image, uint64_t bytes) noexcept {
  auto* held = static_cast<HeldBytes*>(image->reservation.get());
  if (held == nullptr) return;
  const uint64_t keep = bytes + held->kept;
  if (keep < bytes || keep >= held->bytes) return;
  DecodeBudget::Process().Release(held->bytes - keep);
  held->bytes = keep;
}

uint64_t ReservedBytes(const std::shared_ptr<void>& reservation) noexcept {
  const auto* held = static_cast<const HeldBytes*>(reservation.get());
  return held == nullptr ? 0 : held->bytes;
}

bool ResolutionAccepted(int64_t width, int64_t height, const Resolution& resolution,
                        std::string* error) {
  std::string refusal = vamor::ImageRefusal(width, height, {resolution.dpi, resolution.source});
  if (refusal.empty()) return true;
  const bool badDpi = resolution.dpi < vamor::kMinDpi || resolution.dpi > vamor::kMaxDpi;
  if (badDpi && std::string(resolution.source) == "file") refusal += "; set it with --dpi";
  *error = std::move(refusal);
  return false;
}

bool ReserveForHeader(const DecodeLimits& limits, const char* format, int64_t width, int64_t height,
                      const FileDensity& density, uint64_t workBytes, GreyImage* image,
                      std::string* error) noexcept {
  try {
    if (!ImageSizeAccepted(width, height)) {
      *error = std::string(format) + " image size out of range";
      return false;
    }
    uint64_t after = 0;
    if (limits.rule != nullptr) {
      const Resolution resolution = ChooseResolution(density, *limits.rule);
      if (!ResolutionAccepted(width, height, resolution, error)) return false;
      if (limits.workAfterDecode != nullptr) {
        after = limits.workAfterDecode(limits.workContext, width, height, resolution.dpi);
      }
    }
    const uint64_t total = DecodeBudget::Process().Total();
    const uint64_t file = heldFile != nullptr ? heldFile->FileBytes() : 0;
    if (workBytes > total || workBytes > total - file) {
      // The file's bytes, held while it is decoded, are named when they
      // are what leaves too little.
      const std::string besides =
          workBytes > total ? "" : " besides the file's " + std::to_string(MiB(file)) + " MiB";
      char text[200];
      std::snprintf(text, sizeof text,
                    "decoding this %lldx%lld %s image needs %llu MiB%s, more than the %llu MiB "
                    "allowed",
                    static_cast<long long>(width), static_cast<long long>(height), format,
                    static_cast<unsigned long long>(MiB(workBytes)), besides.c_str(),
                    static_cast<unsigned long long>(total >> 20));
      *error = text;
      return false;
    }
    // Once decoded the image keeps its pixels and what the work after the
    // decode holds, as far as the budget has room besides the file: an image
    // whose work needs more than that runs alone rather than not at all.
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t room = total - file;
    const uint64_t kept = pixels >= room ? 0 : std::min(after, room - pixels);
    const uint64_t bytes = std::max(workBytes, pixels + kept);
    if (!ReserveDecodeMemory(image, bytes, kept)) {
      // (With a file held, the caller reads it again once both fit.)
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
