// The C function behind the JavaScript compare(): two prints as JavaScript
// holds them (minutiae as x, y, direction, type quads, and the block grid)
// scored by the matcher.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <new>
#include <vector>

#include "match/minutia_matcher.h"

namespace {

// Results below zero, as vamor.js names them.
constexpr int kNoMinutiae = -207;
constexpr int kOutOfRange = -208;
constexpr int kOutOfMemory = -104;

int Prepare(const int32_t* quads, int count, const uint8_t* grid, int cols, int rows,
            vamor::MatchTemplate* out) {
  if (count == 0) return kNoMinutiae;
  if (quads == nullptr || count < 0 || count > vamor::kMatchMaxMinutiae || cols < 0 || rows < 0 ||
      cols > 128 || rows > 128 || (cols > 0 && rows > 0 && grid == nullptr)) {
    return kOutOfRange;
  }
  std::vector<vamor::MatchMinutia> m(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    m[i] = {quads[4 * i], quads[4 * i + 1], quads[4 * i + 2], quads[4 * i + 3]};
  }
  const bool haveGrid = cols > 0 && rows > 0;
  const int status = vamor::PrepareMatchTemplate(m.data(), count, haveGrid ? grid : nullptr, cols,
                                                 rows, cols, out);
  return status == vamor::kMatchOk ? 0 : kOutOfRange;
}

}  // namespace

extern "C" {

// The score of two prints, 0..10000, or kNoMinutiae, kOutOfRange or
// kOutOfMemory.
EMSCRIPTEN_KEEPALIVE int vamor_wasm_compare(const int32_t* a, int countA, const uint8_t* gridA,
                                            int colsA, int rowsA, const int32_t* b, int countB,
                                            const uint8_t* gridB, int colsB, int rowsB) {
  try {
    vamor::MatchTemplate ta;
    vamor::MatchTemplate tb;
    int status = Prepare(a, countA, gridA, colsA, rowsA, &ta);
    if (status == 0) status = Prepare(b, countB, gridB, colsB, rowsB, &tb);
    if (status != 0) return status;
    return vamor::CompareTemplates(ta, tb);
  } catch (const std::bad_alloc&) {
    return kOutOfMemory;
  }
}

}  // extern "C"
