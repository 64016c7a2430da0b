/*
 * Redraws one status line in place: a carriage return and an erase sequence precede each drawing,
 * and Clear removes the last one. Update can be called freely, since it decides by the clock
 * whether to draw.
 */
#include "batch/progress_bar.h"

#include <string>

namespace vamor_tool {
namespace {

constexpr int kBarWidth = 30;

// Rounds to the nearest second: 65.4 gives 1:05 and 3725 gives 1:02:05.
std::string Duration(double seconds) {
  long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    std::snprintf(text, sizeof text, "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

}  // namespace

ProgressBar::ProgressBar(std::FILE* out, std::chrono::milliseconds delay)
    : out_(out), delay_(delay), start_(Clock::now()), lastDraw_(start_) {}

void ProgressBar::Update(size_t done, size_t total, bool totalKnown) {
  const Clock::time_point now = Clock::now();
  // Beyond this point a known total exceeds done, so the division by total and the unsigned
  // subtraction below are sound.
  if ((totalKnown && done >= total) || now - start_ < delay_) return;
  if (shown_ && now - lastDraw_ < std::chrono::milliseconds(100)) return;
  lastDraw_ = now;
  shown_ = true;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  const double rate = elapsed > 0 ? static_cast<double>(done) / elapsed : 0.0;
  if (!totalKnown) {
    std::fprintf(out_, "\r\033[K%zu/%zu+ files  %.1f files/s", done, total, rate);
  } else {
    // For 45 of 100 files, 13 of 30 marks are filled.
    const int filled = static_cast<int>(done * kBarWidth / total);
    std::string bar(static_cast<size_t>(filled), '#');
    bar += std::string(static_cast<size_t>(kBarWidth - filled), '.');
    const std::string left = rate > 0 ? Duration((total - done) / rate) : "?";
    std::fprintf(out_, "\r\033[K[%s] %zu/%zu  %.1f files/s  %s left", bar.c_str(), done, total,
                 rate, left.c_str());
  }
  std::fflush(out_);
}

void ProgressBar::Clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  // The next Update past the delay then draws without waiting out the 100 ms interval.
  shown_ = false;
}

}  // namespace vamor_tool
