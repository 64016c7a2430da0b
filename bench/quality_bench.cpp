// Timings of the stages behind the quality score, one at a time, on a real
// 416 x 560 image. The radius sweeps show that a window's cost per pixel does
// not grow with its radius.
#include <benchmark/benchmark.h>

#include <string>

#include "condition/condition.h"
#include "core/row_image.h"
#include "flow/flow.h"
#include "pgm_reader.h"

namespace {

const char kImage[] = "usnistgov-nfiq2_sfinge_sfinge_test01.pgm";

// The image as the flow stages see it: smoothed and contrast-normalised.
struct Conditioned {
  int width = 0, height = 0;
  // `grey` has had one 3x3 mean and is the source for contrast normalisation; `work` is the
  // normalised image that most stages start from.
  vamor::ScopedRowImage grey, work;
  vamor::ScopedRowImage disorder, flowMask;  // after the pixel flow field
  // Becomes true at the very end of the constructor. While it is false the rasters may be empty
  // and must not be read.
  bool ok = false;

  Conditioned() {
    vamor_tool::GreyImage image;
    std::string error;
    // The second folder is tried only when the first read fails; the constructor gives up when
    // both do.
    if (!vamor_tool::ReadPgmFile(std::string(VAMOR_SAMPLES_DIR) + "/" + kImage, &image, &error) &&
        !vamor_tool::ReadPgmFile(std::string(VAMOR_TESTDATA_DIR) + "/fingerprints/" + kImage,
                                 &image, &error)) {
      return;
    }
    width = image.width, height = image.height;
    grey = vamor::ScopedRowImage(width, height);
    work = vamor::ScopedRowImage(width, height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) grey.get()[y][x] = image.pixels[size_t(y) * width + x];
    vamor::Mean3x3(width, height, grey);
    // `work` goes into NormalizeContrast holding the box mean of `grey` and comes out holding the
    // normalised image, so the copy and the mean have to come first.
    vamor::CopyRowImage(width, height, grey, work);
    vamor::BoxMean(width, height, work, 4);
    vamor::NormalizeContrast(width, height, grey, work, 128);
    vamor::Mean3x3(width, height, work);
    vamor::Mean3x3(width, height, work);
    disorder = vamor::ScopedRowImage(width, height);
    flowMask = vamor::ScopedRowImage(width, height);
    // BuildFlowField replaces the image it is given with the disorder map. Running it on a copy
    // leaves `work` intact for the other benchmarks.
    vamor::CopyRowImage(width, height, work, disorder);
    // The first two values are the orientation and disorder radii, equal here, which selects the
    // single pass; the last turns squaring off.
    vamor::BuildFlowField(width, height, disorder, flowMask, {12, 12, 19, 0});
    ok = true;
  }
};

// Conditioning runs on the first call and its outcome, good or bad, is kept for all later ones.
const Conditioned& Input() {
  static const Conditioned input;
  return input;
}

// Runs `stage` on fresh copies of the conditioned image and an empty mask
// (or, afterFlow, of the disorder map and the flow mask); the copies are made
// outside the timed region.
template <typename Stage>
void RunStage(benchmark::State& state, Stage stage, bool afterFlow = false) {
  const Conditioned& in = Input();
  if (!in.ok) {
    state.SkipWithError("image not found");
    return;
  }
  vamor::ScopedRowImage work(in.width, in.height), mask(in.width, in.height);
  for (auto _ : state) {
    state.PauseTiming();
    // Stages overwrite their rasters, so both are refilled every time; otherwise the second
    // iteration would process the output of the first.
    vamor::CopyRowImage(in.width, in.height, afterFlow ? in.disorder : in.work, work);
    if (afterFlow) {
      vamor::CopyRowImage(in.width, in.height, in.flowMask, mask);
    } else {
      for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) mask.get()[y][x] = 0;
    }
    state.ResumeTiming();
    stage(in, work.get(), mask.get());
    benchmark::ClobberMemory();
  }
  // Counts pixels, 416 * 560 = 232,960 an iteration, so rates can be compared between radii and
  // stages.
  state.SetItemsProcessed(state.iterations() * int64_t(in.width) * in.height);
}

void BM_BoxMean(benchmark::State& state) {
  const int radius = static_cast<int>(state.range(0));
  RunStage(state, [&](const Conditioned& in, vamor::RowImage work, vamor::RowImage) {
    vamor::BoxMean(in.width, in.height, work, radius);
  });
}
// Compare the items per second across the four radii: a steady rate means the cost per pixel does
// not depend on the window.
BENCHMARK(BM_BoxMean)->Arg(1)->Arg(4)->Arg(16)->Arg(128);

void BM_NormalizeContrast(benchmark::State& state) {
  RunStage(state, [](const Conditioned& in, vamor::RowImage work, vamor::RowImage) {
    vamor::NormalizeContrast(in.width, in.height, in.grey, work, 128);
  });
}
BENCHMARK(BM_NormalizeContrast);

void BM_BlockOrientation(benchmark::State& state) {
  RunStage(state, [](const Conditioned& in, vamor::RowImage work, vamor::RowImage) {
    int cols, rows;
    // The grid size must be known first, because the orientation and disorder rasters hold one
    // value per block, not per pixel. Their allocation is timed with the stage.
    vamor::BlockGridSize(in.width, in.height, &cols, &rows);
    vamor::ScopedRowImage orientation(cols, rows), disorder(cols, rows);
    vamor::EstimateBlockOrientation(in.width, in.height, work, cols, rows, orientation, disorder,
                                    17);
    // Works on the two maps just estimated and comes before the search, so candidates are looked
    // for in the orientations that remain.
    vamor::RejectUnreliableBlocks(cols, rows, orientation, disorder, 207);
    vamor::SingularCandidates candidates;
    vamor::FindSingularCandidates(cols, rows, orientation, &candidates);
  });
}
BENCHMARK(BM_BlockOrientation);

// Single pass for equal radii, two passes otherwise.
void BM_FlowField(benchmark::State& state) {
  const int orient = static_cast<int>(state.range(0));
  const int disorder = static_cast<int>(state.range(1));
  const int squared = static_cast<int>(state.range(2));
  RunStage(state, [&](const Conditioned& in, vamor::RowImage work, vamor::RowImage mask) {
    vamor::BuildFlowField(in.width, in.height, work, mask, {orient, disorder, 19, squared});
  });
}
// The arguments are orientation radius, disorder radius and squaring: two single-pass cases, then
// one with unequal radii that needs two passes.
BENCHMARK(BM_FlowField)->Args({12, 12, 0})->Args({24, 24, 0})->Args({24, 20, 1});

void BM_SegmentForeground(benchmark::State& state) {
  RunStage(
      state,
      [](const Conditioned& in, vamor::RowImage work, vamor::RowImage mask) {
        // With afterFlow set, `work` holds the disorder map and `mask` the flow mask; note that
        // the mask comes first in this call.
        benchmark::DoNotOptimize(vamor::SegmentForeground(in.width, in.height, mask, work,
                                                          {0, nullptr, nullptr}, 16, 196));
      },
      true);
}
BENCHMARK(BM_SegmentForeground);

void BM_MaskRepair(benchmark::State& state) {
  RunStage(
      state,
      [](const Conditioned& in, vamor::RowImage work, vamor::RowImage mask) {
        // Growing and hole filling need a segmented mask, so segmentation runs again inside the
        // timed region. Subtract BM_SegmentForeground for the cost of the repair alone.
        vamor::SegmentForeground(in.width, in.height, mask, work, {0, nullptr, nullptr}, 16, 196);
        vamor::GrowForeground(in.width, in.height, mask, 5);
        // The disorder map in `work` is no longer needed once segmentation is done, so its raster
        // is reused for the copy in which the holes are filled.
        vamor::CopyRowImage(in.width, in.height, mask, work);
        vamor::FillForegroundHoles(in.width, in.height, work);
      },
      true);
}
BENCHMARK(BM_MaskRepair);

}  // namespace
