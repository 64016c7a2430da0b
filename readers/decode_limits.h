// What every reader checks once the header has given the image's size, and
// before it decodes: the size bounds, what the extraction can take at the
// resolution that will be used, and the memory the decode will hold.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "grey_image.h"
#include "resolution_rule.h"

namespace vamor_tool {

struct DecodeLimits;

// The size bounds and ResolutionAccepted (below) for a header, then the
// reservation of `workBytes` (the decode's buffers and its 8-bit result) in
// image->reservation, waiting for other decodes when the process budget is
// taken. `format` names the format
// in the size error ("PNG"). Never throws.
bool ReserveForHeader(const DecodeLimits& limits, const char* format, int64_t width, int64_t height,
                      const FileDensity& density, uint64_t workBytes, GreyImage* image,
                      std::string* error) noexcept;

struct DecodeLimits {
  // The rule the image's resolution will be chosen by; null when the caller
  // chooses it later (then only the size bounds apply).
  const ResolutionRule* rule = nullptr;
  // The caller's header check and budget. A decoder loaded as a module
  // reaches the budget of the code that called it through this, never a
  // copy of its own.
  decltype(&ReserveForHeader) acceptHeader = &ReserveForHeader;
  // What the caller's work on the decoded image will hold at its peak (the
  // extraction, a picture's drawing), for the image's size and the
  // resolution `rule` chooses; null for nothing. It is reserved with the
  // decode and kept with the image's pixels (capped at what the budget has
  // besides the file, so that an image needing more runs alone), so that
  // large images wait for each other before they start rather than all
  // working at once. Used only with a rule.
  uint64_t (*workAfterDecode)(const void* context, int64_t width, int64_t height,
                              int dpi) = nullptr;
  const void* workContext = nullptr;
};

// False with *error when the extraction cannot take a width x height image
// at `resolution`: the library's refusal (vamor::ImageRefusal), naming the
// limit broken, and for a file's resolution how to set another.
bool ResolutionAccepted(int64_t width, int64_t height, const Resolution& resolution,
                        std::string* error);

// What every reader calls once it knows the header: the caller's
// ReserveForHeader through `limits`.
inline bool AcceptHeader(const DecodeLimits& limits, const char* format, int64_t width,
                         int64_t height, const FileDensity& density, uint64_t workBytes,
                         GreyImage* image, std::string* error) noexcept {
  return limits.acceptHeader(limits, format, width, height, density, workBytes, image, error);
}

// The bytes of a file being read, held in the process budget while it is
// read and decoded, by the calling thread. While one exists, the decode's
// reservation (ReserveDecodeMemory) takes what was prepaid with the file, or
// what fits at once; it never waits while the file is held. When the budget
// is taken, the decode fails and DecodeBytesWanted() says how much it needed:
// the caller then lets the file go, and reads it anew with a hold that takes
// the file and that much at once.
class FileBudgetHold {
 public:
  FileBudgetHold() noexcept;
  ~FileBudgetHold();
  FileBudgetHold(const FileBudgetHold&) = delete;
  FileBudgetHold& operator=(const FileBudgetHold&) = delete;
  // Takes `fileBytes` and `decodeBytes` for the decode to come, waiting until
  // both fit; false with *error when together they exceed the whole budget.
  bool Take(uint64_t fileBytes, uint64_t decodeBytes, std::string* error) noexcept;
  uint64_t FileBytes() const { return file_; }
  // What a failed decode asked for and could not have without waiting.
  uint64_t DecodeBytesWanted() const { return wanted_; }

 private:
  friend bool ReserveDecodeMemory(GreyImage* image, uint64_t bytes, uint64_t kept) noexcept;
  uint64_t file_ = 0;
  uint64_t prepaid_ = 0;
  uint64_t wanted_ = 0;
  FileBudgetHold* outer_;
};

// Reserves `bytes` for *image, first giving back what it held; false when
// they exceed the whole budget (or, with a file held, when they do not fit
// at once). `kept` of them stay reserved beyond the pixels once the decode
// is done (the work after it, DecodeLimits::workAfterDecode). Never throws.
bool ReserveDecodeMemory(GreyImage* image, uint64_t bytes, uint64_t kept = 0) noexcept;
// Gives back what *image holds beyond `bytes` and what it keeps for the
// work after the decode.
void ShrinkDecodeReservation(GreyImage* image, uint64_t bytes) noexcept;
// The bytes a reservation (GreyImage::reservation) holds; 0 for none.
uint64_t ReservedBytes(const std::shared_ptr<void>& reservation) noexcept;

}  // namespace vamor_tool
