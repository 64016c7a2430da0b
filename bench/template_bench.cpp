// Template encoding: a full feature set with a smooth 128 by 128 grid, and
// the grid stream alone in its best (blank) and worst (all literals) cases.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "template/template_encoder.h"

namespace {

using namespace vamor;

// Fills every list to its limit, so that the encoder has a full load.
std::unique_ptr<FeatureSet> FullFeatureSet() {
  std::unique_ptr<FeatureSet> fs(new FeatureSet);
  // Gives the fields not set below a fixed value, so each run encodes the same input.
  std::memset(fs.get(), 0, sizeof(FeatureSet));
  fs->quality = 80;
  fs->minutiaCount = kMaxMinutiae;
  for (int i = 0; i < kMaxMinutiae; ++i) {
    fs->minutiaX[i] = 20 + (i * 37) % 2000;
    fs->minutiaY[i] = 20 + i;
    fs->minutiaDir[i] = (i * 13) % 240;
    fs->minutiaType[i] = i & 1;
    fs->minutiaSpread[i] = i & 255;
  }
  fs->singularCount = kMaxSingular;
  for (int i = 0; i < kMaxSingular; ++i) {
    fs->singularX[i] = 30 + i;
    fs->singularY[i] = 40 + i;
    fs->singularType[i] = (i % 3) - 1;
  }
  fs->grid.cols = kMaxGridSide;
  fs->grid.rows = kMaxGridSide;
  // Orientations turning slowly across the grid, background around it.
  for (int r = 0; r < kMaxGridSide; ++r) {
    for (int c = 0; c < kMaxGridSide; ++c) {
      // A disc of radius 55 about (64, 64): column 118 of row 64 is inside (54 * 54 = 2916 <
      // 3025), column 119 is not.
      const bool inside = (r - 64) * (r - 64) + (c - 64) * (c - 64) < 55 * 55;
      fs->grid.cells[r][c] = inside ? static_cast<uint8_t>((r / 3 + c / 5) % 120) : 255;
    }
  }
  return fs;
}

void BM_EncodeFullTemplate(benchmark::State& state) {
  auto fs = FullFeatureSet();
  ExtractContext* context = CreateExtractContext();
  // Sized from the context's own bound, and allocated outside the loop so that only encoding is
  // timed.
  std::vector<uint8_t> out(TemplateSizeBound(*context));
  for (auto _ : state) benchmark::DoNotOptimize(EncodeTemplate(*fs, out.data(), *context));
  FreeExtractContext(context);
}
BENCHMARK(BM_EncodeFullTemplate);

void BM_EncodeGrid(benchmark::State& state) {
  auto fs = FullFeatureSet();
  for (int r = 0; r < kMaxGridSide; ++r) {
    for (int c = 0; c < kMaxGridSide; ++c) {
      // Argument 0 makes all cells background. Argument 1 makes a chessboard of 60 and 0, where no
      // cell equals its neighbour in the row or column.
      fs->grid.cells[r][c] = state.range(0) == 0 ? 255 : ((r + c) & 1) ? 60 : 0;
    }
  }
  std::vector<uint8_t> out(kMaxGridStreamBytes);
  for (auto _ : state) benchmark::DoNotOptimize(EncodeDirectionGrid(fs->grid, out.data()));
}
BENCHMARK(BM_EncodeGrid)->Arg(0)->Arg(1)->ArgNames({"literals"});

}  // namespace
