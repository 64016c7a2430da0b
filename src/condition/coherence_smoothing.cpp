// Coherence-graded smoothing: a fresh orientation per pixel into the flow
// mask, a smoothing level from how clearly each window is oriented, then as
// many line-filter passes as each pixel's level asks for.
#include <cstdint>
#include <type_traits>
#include <vector>

#include "condition/condition.h"
#include "flow/flow.h"

namespace vamor {
namespace {

// Pixels closer than 16 pixels to a singular point are not smoothed.
constexpr int64_t kSingularClearance2 = 256;
constexpr uint8_t kLevelBits = 7;
constexpr uint8_t kBackground = 128;

bool NearSingularPoint(int x, int y, int count, const int* sx, const int* sy) {
  for (int k = 0; k < count; ++k) {
    const int64_t dx = static_cast<int64_t>(sx[k]) - x;
    const int64_t dy = static_cast<int64_t>(sy[k]) - y;
    if (dx * dx + dy * dy < kSingularClearance2) return true;
  }
  return false;
}

struct SingularPoints {
  int count;
  const int* x;
  const int* y;
};
struct LevelRule {
  int ratioCap, ratioFloor, levelBase, levelSpan;
};

}  // namespace

int CoherenceLevel(int g, int ratioCap, int ratioFloor, int levelBase, int levelSpan) {
  if (g > ratioCap) g = ratioCap;
  const int64_t span = static_cast<int64_t>(ratioCap) - ratioFloor;
  const int64_t half = span / 2;
  int64_t v = (g < ratioFloor ? 0 : static_cast<int64_t>(g) - ratioFloor) * levelSpan;
  // A level lives in three bits; stopping at 7 also ends the loop when
  // ratioCap is not above ratioFloor, where it would never finish.
  int level = levelBase < 0 ? 0 : levelBase > 7 ? 7 : levelBase;
  while (v >= half && level < 7) {
    v -= span;
    ++level;
  }
  return level;
}

namespace {

// One delivered row: orientations into the mask, levels into the low bits of work.
template <typename T>
void GradeRow(int width, int y, const DirectionalSumsOf<T>* sums, uint8_t* m, uint8_t* wk,
              const SingularPoints& singular, const LevelRule& rule) {
  for (int x = 0; x < width; ++x) {
    const OrientationSector<T> est = EstimateWindowSector(sums[x]);
    m[x] = static_cast<uint8_t>((m[x] & kBackground) | est.orientation);
    wk[x] = static_cast<uint8_t>(wk[x] & ~kLevelBits);
    if (m[x] & kBackground) continue;
    if (NearSingularPoint(x, y, singular.count, singular.x, singular.y)) continue;
    wk[x] = static_cast<uint8_t>(wk[x] | CoherenceLevel(SectorDisorder(est), rule.ratioCap,
                                                        rule.ratioFloor, rule.levelBase,
                                                        rule.levelSpan));
  }
}

}  // namespace

void GradeFlowCoherence(int width, int height, const RowImage image, RowImage mask, RowImage work,
                        int singularCount, const int* singularX, const int* singularY, int radius,
                        int ratioCap, int ratioFloor, int levelBase, int levelSpan) {
  if (width <= 0 || height <= 0) return;
  if (singularX == nullptr || singularY == nullptr || singularCount < 0) singularCount = 0;
  const SingularPoints singular{singularCount, singularX, singularY};
  const LevelRule levels{ratioCap, ratioFloor, levelBase, levelSpan};
  WithDirectionalWindow(width, height, image, radius < 0 ? 0 : radius, false, [&](auto& window) {
    using Window = std::decay_t<decltype(window)>;
    std::vector<typename Window::Sums> sums(static_cast<size_t>(width));
    int y = 0;
    while (window.NextRow(&y, sums.data())) {
      GradeRow(width, y, sums.data(), mask[y], work[y], singular, levels);
    }
  });
}

void RepeatFlowSmoothing(int width, int height, RowImage image, const RowImage mask,
                         RowImage work) {
  if (width <= 0 || height <= 0) return;
  // Each pass lowers every non-zero level by one, so at most eight passes run.
  std::vector<uint8_t> orientation(static_cast<size_t>(width));
  std::vector<uint8_t> level(static_cast<size_t>(width));
  for (;;) {
    LineFilterRows input(width, height, image);
    int64_t count = 0;
    for (int y = 0; y < height; ++y) {
      input.BeginRow(y);
      uint8_t* wk = work[y];
      const uint8_t* m = mask[y];
      for (int x = 0; x < width; ++x) {
        orientation[x] = m[x] & 127;
        level[x] = wk[x] & kLevelBits;
      }
      // Only pixels with a level left are filtered.
      input.FilterRow(orientation.data(), image[y], level.data());
      // A level of 1 or more sits in the low bits: one less is the value one less.
      int rowCount = 0;
      for (int x = 0; x < width; ++x) {
        const int filtered = level[x] != 0;
        wk[x] = static_cast<uint8_t>(wk[x] - filtered);
        rowCount += filtered;
      }
      count += rowCount;
    }
    if (count == 0) return;
  }
}

}  // namespace vamor
