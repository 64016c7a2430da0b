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
  ProgressBar(std::FILE* out, size_t total, std::chrono::milliseconds delay);
  void Update(size_t done);
  // Removes the bar (before other output, and at the end).
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  std::FILE* out_;
  size_t total_;
  std::chrono::milliseconds delay_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool shown_ = false;
};

}  // namespace vamor_tool
