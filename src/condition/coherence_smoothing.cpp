// Coherence-graded smoothing: a fresh orientation per pixel into the flow
// mask, a smoothing level from how clearly each window is oriented, then as
// many line-filter passes as each pixel's level asks for.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "condition/condition.h"
#include "condition/condition_kernels.h"
#include "core/simd.h"
#include "flow/flow.h"

namespace vamor {
int CoherenceLevel(int g, const CoherenceGrading& grading) {
  const int ratioCap = grading.ratioCap;
  const int ratioFloor = grading.ratioFloor;
  const int levelBase = grading.levelBase;
  const int levelSpan = grading.levelSpan;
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

// One row of estimates: orientations into the mask, levels into the low bits
// of work (0 for background and near singular points); levelOf maps a
// disorder value to its level. `level` is scratch of the row's width.
void GradeRow(int width, const uint8_t* orientation, const uint8_t* disorder, const uint8_t* near,
              const uint8_t* levelOf, uint8_t* level, uint8_t* m, uint8_t* wk) {
  // The table lookups on their own first: with every buffer a byte array,
  // the stores below would otherwise force each lookup to wait for them.
  for (int x = 0; x < width; ++x) level[x] = levelOf[disorder[x]];
  int x = 0;
  if constexpr (kSse2Forms) {
    if (ActiveSimdLevel() != SimdLevel::Plain) {
      x = GradeRowSse2(width, orientation, near, level, m, wk);
    }
  }
  for (; x < width; ++x) {
    const int background = m[x] & kBackground;
    m[x] = static_cast<uint8_t>(background | orientation[x]);
    const int graded = background == 0 && near[x] == 0 ? level[x] : 0;
    wk[x] = static_cast<uint8_t>((wk[x] & ~kLevelBits) | graded);
  }
}

}  // namespace

void GradeFlowCoherence(int width, int height, const RowImage image, RowImage mask, RowImage work,
                        const SingularPointList& singularPoints, const CoherenceGrading& grading) {
  if (width <= 0 || height <= 0) return;
  SingularPointList singular = singularPoints;
  if (singular.x == nullptr || singular.y == nullptr || singular.count < 0) singular.count = 0;
  const int radius = grading.radius;
  uint8_t levelOf[256];
  for (int g = 0; g < 256; ++g) levelOf[g] = static_cast<uint8_t>(CoherenceLevel(g, grading));
  std::vector<uint8_t> near(static_cast<size_t>(width));
  std::vector<uint8_t> orientation(static_cast<size_t>(width));
  std::vector<uint8_t> disorder(static_cast<size_t>(width));
  std::vector<uint8_t> level(static_cast<size_t>(width));
  WithDirectionalWindow(width, height, image, radius < 0 ? 0 : radius, false, [&](auto& window) {
    using Window = std::decay_t<decltype(window)>;
    std::vector<typename Window::Sums> sums(static_cast<size_t>(width));
    int y = 0;
    while (window.NextRow(&y, sums.data())) {
      MarkNearSingularPoints(width, y, singular, near.data());
      EstimateWindowRow(width, sums.data(), orientation.data(), disorder.data(), -1);
      GradeRow(width, orientation.data(), disorder.data(), near.data(), levelOf, level.data(),
               mask[y], work[y]);
    }
  });
}

void RepeatFlowSmoothing(int width, int height, RowImage image, const RowImage mask,
                         RowImage work) {
  if (width <= 0 || height <= 0) return;
  // Each pass lowers every non-zero level by one, so at most seven passes
  // filter anything; the passes stop once no level is left, without the pass
  // that would find nothing to do.
  std::vector<uint8_t> orientation(static_cast<size_t>(width));
  std::vector<uint8_t> level(static_cast<size_t>(width));
  for (bool levelsLeft = true; levelsLeft;) {
    LineFilterRows input(width, height, image);
    int64_t count = 0;
    levelsLeft = false;
    for (int y = 0; y < height; ++y) {
      input.BeginRow(y);
      uint8_t* wk = work[y];
      const uint8_t* m = mask[y];
      int highest = 0;
      for (int x = 0; x < width; ++x) {
        orientation[x] = m[x] & 127;
        level[x] = wk[x] & kLevelBits;
        highest = std::max<int>(highest, level[x]);
      }
      if (highest == 0) continue;
      levelsLeft = levelsLeft || highest > 1;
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
