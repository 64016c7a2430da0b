// A process-wide budget of bytes for decoding images.
//
// Every reader reserves what a decode will hold (its working buffers and the
// 8-bit result) before it allocates, from the sizes its header gives. A
// reservation that does not fit waits until other decodes release theirs,
// so however many workers decode at once, their decode memory together
// stays within the budget; one that exceeds the whole budget fails at once.
// A reservation lives with the image it was made for (GreyImage::reservation)
// and ends when that image is decoded anew or destroyed. A file being read
// holds its bytes in the budget too (FileBudgetHold, decode_limits.h), and
// the decode's reservation then comes on top of them. A thread holds at most
// one reservation while it waits (readers release the image's old one first,
// and a decode that finds the budget taken while its file is held gives the
// file back and waits for both at once), so waiting cannot deadlock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vamor_tool {

constexpr uint64_t kDefaultDecodeBudget = uint64_t{1} << 30;

class DecodeBudget {
 public:
  static DecodeBudget& Process() {
    static DecodeBudget budget;
    return budget;
  }
  // Changes the total; reservations already made stay.
  void SetTotal(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    total_ = bytes;
    released_.notify_all();
  }
  uint64_t Total() {
    std::lock_guard<std::mutex> lock(mutex_);
    return total_;
  }
  // The largest sum of reservations held at once since the start or since
  // ResetPeak().
  uint64_t Peak() {
    std::lock_guard<std::mutex> lock(mutex_);
    return peak_;
  }
  void ResetPeak() {
    std::lock_guard<std::mutex> lock(mutex_);
    peak_ = used_;
  }
  // Waits until `bytes` fit; false at once when they exceed the total.
  bool Acquire(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (bytes > total_) return false;
    released_.wait(lock, [&] { return bytes <= total_ && used_ <= total_ - bytes; });
    used_ += bytes;
    if (used_ > peak_) peak_ = used_;
    return true;
  }
  // Takes `bytes` only when they fit now; never waits.
  bool TryAcquire(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (bytes > total_ || used_ > total_ - bytes) return false;
    used_ += bytes;
    if (used_ > peak_) peak_ = used_;
    return true;
  }
  void Release(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    used_ -= bytes;
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  uint64_t total_ = kDefaultDecodeBudget;
  uint64_t used_ = 0;
  uint64_t peak_ = 0;
};

}  // namespace vamor_tool
