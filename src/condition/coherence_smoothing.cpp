// Coherence-graded smoothing: a fresh orientation per pixel into the flow
// mask, a smoothing level from how clearly each window is oriented, then as
// many line-filter passes as each pixel's level asks for.
#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "condition/condition.h"
#include "condition/condition_kernels.h"
#include "core/scratch_vector.h"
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

// The level table as a step function when it is one: the level of g is
// base plus the number of thresholds at or below g. Levels never fall as the
// ratio grows unless levelSpan is negative; where they do, `count` is -1.
LevelSteps StepsOf(const uint8_t* levelOf) {
  LevelSteps steps{levelOf[0], 0, {}, -1, {}};
  for (int g = 1; g < 256; ++g) {
    if (levelOf[g] < levelOf[g - 1]) return {0, -1, {}, -1, {}};
    // A level lives in three bits, so at most seven steps up from base.
    for (int l = levelOf[g - 1]; l < levelOf[g]; ++l) {
      steps.threshold[steps.count++] = static_cast<uint8_t>(g);
    }
  }
  const int from = steps.count == 0 ? 0 : steps.threshold[0] - 1;
  if (steps.count == 0 || steps.threshold[steps.count - 1] <= from + 15) {
    steps.from = from;
    // Entries past 255 stand for ratios that do not occur.
    for (int i = 0; i < 16; ++i) steps.span[i] = levelOf[std::min(from + i, 255)];
  }
  return steps;
}

// One row of estimates: orientations into the mask, levels into the low bits
// of work (0 for background and near singular points); levelOf maps a
// disorder value to its level, `steps` is the same map as StepsOf gives it.
// `level` is scratch of the row's width.
void GradeRow(int width, const uint8_t* orientation, const uint8_t* disorder, const uint8_t* near,
              const uint8_t* levelOf, const LevelSteps& steps, uint8_t* level, uint8_t* m,
              uint8_t* wk) {
  int x = 0;
  if constexpr (kSse2Forms) {
    const SimdLevel simd = ActiveSimdLevel();
    if (simd != SimdLevel::Plain && steps.count >= 0) {
      if constexpr (kAvx2Forms) {
        if (simd >= SimdLevel::Avx2 && steps.from >= 0) {
          x = GradeRowAvx2(width, orientation, disorder, near, steps, m, wk, x);
        }
      }
      x = GradeRowSse2(width, orientation, disorder, near, steps, m, wk, x);
    }
  }
  // The table lookups on their own first: with every buffer a byte array,
  // the stores below would otherwise force each lookup to wait for them.
  for (int i = x; i < width; ++i) level[i] = levelOf[disorder[i]];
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
  const LevelSteps steps = StepsOf(levelOf);
  NearSingularPoints near(width, singular);
  ScratchVector<uint8_t> orientation(static_cast<size_t>(width));
  ScratchVector<uint8_t> disorder(static_cast<size_t>(width));
  ScratchVector<uint8_t> level(static_cast<size_t>(width));
  WithDirectionalWindow(width, height, image, radius < 0 ? 0 : radius, false, [&](auto& window) {
    using Window = std::decay_t<decltype(window)>;
    ScratchVector<typename Window::Sums> sums(static_cast<size_t>(width));
    int y = 0;
    while (window.NextRow(&y, sums.data())) {
      EstimateWindowRow(width, sums.data(), orientation.data(), disorder.data(), -1);
      GradeRow(width, orientation.data(), disorder.data(), near.Row(y), levelOf, steps,
               level.data(), mask[y], work[y]);
    }
  });
}

namespace {

// The highest level of a work row and the first and last column that holds
// a level (first > last when none does).
LevelExtent RowLevelExtent(int width, const uint8_t* wk) {
  LevelExtent extent{0, width, -1};
  int x = 0;
  if constexpr (kSse2Forms) {
    if (ActiveSimdLevel() != SimdLevel::Plain) x = LevelExtentSse2(width, wk, &extent);
  }
  for (; x < width; ++x) {
    const int level = wk[x] & kLevelBits;
    if (level == 0) continue;
    extent.highest = std::max(extent.highest, level);
    extent.first = std::min(extent.first, x);
    extent.last = x;
  }
  return extent;
}

// What one pass filters in a row: orientation[x] the mask's orientation bits,
// select[x] non-zero where the level is at least `pass`. In the row's last
// pass the levels are cleared as they are read.
void SelectForPass(int width, const uint8_t* m, uint8_t* wk, int pass, bool last,
                   uint8_t* orientation, uint8_t* select) {
  int x = 0;
  if constexpr (kSse2Forms) {
    if (ActiveSimdLevel() != SimdLevel::Plain) {
      x = SelectForPassSse2(width, m, wk, pass, last, orientation, select);
    }
  }
  const int keep = last ? ~kLevelBits : 255;
  for (; x < width; ++x) {
    orientation[x] = m[x] & 127;
    select[x] = (wk[x] & kLevelBits) >= pass;
    wk[x] = static_cast<uint8_t>(wk[x] & keep);
  }
}

}  // namespace

void RepeatFlowSmoothing(int width, int height, RowImage image, const RowImage mask,
                         RowImage work) {
  if (width <= 0 || height <= 0) return;
  // Pass p filters the pixels whose level was at least p on entry; that is
  // what counting each level down by one per pass does. The levels stay in
  // place until a row's last pass and are then cleared, and the passes end
  // with the highest level, leaving out the pass that would find nothing.
  ScratchVector<LevelExtent> rows(static_cast<size_t>(height));
  int highest = 0;
  for (int y = 0; y < height; ++y) {
    rows[y] = RowLevelExtent(width, work[y]);
    highest = std::max(highest, rows[y].highest);
  }
  ScratchVector<uint8_t> orientation(static_cast<size_t>(width));
  ScratchVector<uint8_t> select(static_cast<size_t>(width));
  ScratchVector<uint8_t*> band(static_cast<size_t>(height));
  for (int pass = 1; pass <= highest; ++pass) {
    // Each pass runs over the box of the pixels it filters, widened by the
    // filter's reach: every kernel tap of a filtered pixel lies inside it
    // exactly when it lies inside the image, so the box filters as the whole
    // image would, and the rows and columns outside it are neither copied
    // nor visited.
    int top = height, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y) {
      if (rows[y].highest < pass) continue;
      top = std::min(top, y);
      bottom = y;
      left = std::min(left, rows[y].first);
      right = std::max(right, rows[y].last);
    }
    constexpr int kReach = LineFilterRows::kReach;
    const int y0 = std::max(0, top - kReach), y1 = std::min(height, bottom + kReach + 1);
    int x0 = std::max(0, left - kReach), x1 = std::min(width, right + kReach + 1);
    // The box grows into the image to whole groups of the filter's widest
    // vector form (sixteen pixels), which leaves no row ends for the narrower
    // forms; a wider box filters the same.
    const int groupsWidth = (x1 - x0 + 15) / 16 * 16;
    x1 = std::min(width, x0 + groupsWidth);
    x0 = std::max(0, x1 - groupsWidth);
    const int boxWidth = x1 - x0;
    for (int y = y0; y < y1; ++y) band[y - y0] = image[y] + x0;
    LineFilterRows input(boxWidth, y1 - y0, band.data());
    for (int y = top; y <= bottom; ++y) {
      const LevelExtent& extent = rows[y];
      if (extent.highest < pass) continue;
      input.BeginRow(y - y0);
      // A row's levels all lie inside the box of its last pass, so clearing
      // the box's part of the row clears them all.
      SelectForPass(boxWidth, mask[y] + x0, work[y] + x0, pass, pass == extent.highest,
                    orientation.data(), select.data());
      input.FilterRow(orientation.data(), image[y] + x0, select.data());
    }
  }
}

}  // namespace vamor
