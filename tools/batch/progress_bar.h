// A one-line progress bar on a terminal: files done, rate, time left.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>

namespace vamor_tool {

class ProgressBar {
 public:
  // Draws on `out` once `delay` has passed with work left, so a short batch
  // never shows one; at most ten redraws a second.
  ProgressBar(std::FILE* out, std::chrono::milliseconds delay);
  // `total` is the number of files known so far; while `totalKnown` is
  // false (a list still being read) the bar shows the count and rate only.
  void Update(size_t done, size_t total, bool totalKnown = true);
  // Removes the bar (before other output, and at the end).
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* out_;
  std::chrono::milliseconds delay_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool shown_ = false;
};

}  // namespace vamor_tool
