// Timings of the ridge enhancement and binarisation stages on a real image,
// each fed the rasters the earlier stages produce for it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "condition/condition.h"
#include "extract/extract_features.h"
#include "pgm_reader.h"

namespace {

using vamor::RowImage;
using vamor::ScopedRowImage;

// The inputs of every stage from step 12 on, for one image with the default
// parameters.
struct StageInputs {
  int width = 0, height = 0;
  vamor::ExtractContext context{};
  // Filled by ExtractFeatures in Prepare; the grading stage takes its singular points from here.
  std::unique_ptr<vamor::FeatureSet> features = std::make_unique<vamor::FeatureSet>();
  ScopedRowImage grey;                // before SmoothAlongFlow
  ScopedRowImage mask;                // final foreground mask
  ScopedRowImage smoothed;            // after SmoothAlongFlow
  ScopedRowImage rough;               // BinarizeDualMean result
  ScopedRowImage density;             // smoothed edge density
  ScopedRowImage binary;              // first BinarizeByDensity result
  ScopedRowImage resmoothed;          // after SmoothAlongLocalFlow
  // These start as copies of mask and density, because GradeFlowCoherence changes both rasters in
  // place.
  ScopedRowImage gradedMask, levels;  // GradeFlowCoherence results
};

void Copy(const StageInputs& in, RowImage src, RowImage dst) {
  vamor::CopyRowImage(in.width, in.height, src, dst);
}

// Runs the chain once and keeps the result, since the benchmark library may call a benchmark
// function several times while it settles the iteration count. `tried` is set before the file is
// read, so a failed load is remembered too: later calls return null without another attempt. The
// pointer belongs to the static and callers must not free it.
const StageInputs* Prepare() {
  static std::unique_ptr<StageInputs> cached;
  static bool tried = false;
  if (tried) return cached.get();
  tried = true;
  const char* file = "cuevas1208-fingerprint-recognition_nist-sd4_m89_f0104_08.pgm";
  vamor_tool::GreyImage image;
  std::string error;
  if (!vamor_tool::ReadPgmFile(std::string(VAMOR_SAMPLES_DIR) + "/" + file, &image, &error))
    return nullptr;
  auto in = std::make_unique<StageInputs>();
  const int w = in->width = image.width, h = in->height = image.height;
  // The default settings are copied out by value, so the created context can be freed at once and
  // no later path has to release it.
  vamor::ExtractContext* defaults = vamor::CreateExtractContext();
  in->context = *defaults;
  vamor::FreeExtractContext(defaults);
  const vamor::ExtractContext& c = in->context;
  auto raster = [&]() { return ScopedRowImage(w, h); };
  auto load = [&](RowImage dst) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) dst[y][x] = image.pixels[static_cast<size_t>(y) * w + x];
  };

  // The final mask from the driver itself; the grey image it enhances has had
  // only the 3x3 mean (twice with extra smoothing).
  std::vector<uint8_t> maskDump(static_cast<size_t>(w) * h);
  vamor::ExtractionDumps dumps;
  // The driver writes the mask into this buffer, which must hold w * h bytes and outlive the call.
  // It is read back row by row: with w = 512, pixel (3, 2) is byte 2 * 512 + 3 = 1027.
  dumps.foregroundMask = maskDump.data();
  vamor::ExtractOptions options;
  options.dumps = &dumps;
  // The driver gets a raster of its own. The grey image below is loaded from the file's pixels
  // again, so nothing the driver does to this one reaches the later stages.
  ScopedRowImage scratch = raster();
  load(scratch);
  vamor::ExtractFeatures(w, h, scratch, in->features.get(), c, options);
  in->mask = raster();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) in->mask.get()[y][x] = maskDump[static_cast<size_t>(y) * w + x];
  in->grey = raster();
  load(in->grey);
  vamor::Mean3x3(w, h, in->grey);
  if (c.extraSmoothing != 0) vamor::Mean3x3(w, h, in->grey);

  in->smoothed = raster();
  // Smoothing works in place, so it runs on a copy and `grey` stays as the untouched input of
  // BM_SmoothAlongFlow. The in-place stages below follow the same pattern.
  Copy(*in, in->grey, in->smoothed);
  vamor::SmoothAlongFlow(w, h, in->smoothed, in->mask);
  // BinarizeDualMean has separate source and target rasters, so no copy is needed first.
  in->rough = raster();
  vamor::BinarizeDualMean(w, h, in->smoothed, in->rough, c.binRadiusSmall, c.binRadiusLarge);
  in->density = raster();
  // The density raster begins as the rough binary image, becomes its edge density in place, and is
  // then smoothed by the box mean.
  Copy(*in, in->rough, in->density);
  vamor::ComputeEdgeDensity(w, h, in->density, in->mask, c.densityRadius);
  vamor::BoxMean(w, h, in->density, c.densitySmoothRadius);
  in->binary = raster();
  // The second binarisation starts again from the smoothed grey image, not from `rough`, which
  // contributes only through the density.
  Copy(*in, in->smoothed, in->binary);
  vamor::BinarizeByDensity(w, h, in->binary, in->density, vamor::DensityBinarizationOf(c));
  in->resmoothed = raster();
  Copy(*in, in->binary, in->resmoothed);
  vamor::SmoothAlongLocalFlow(w, h, in->resmoothed, c.flowSmoothRadius, c.flowSmoothPasses);
  in->gradedMask = raster();
  Copy(*in, in->mask, in->gradedMask);
  in->levels = raster();
  Copy(*in, in->density, in->levels);
  const vamor::FeatureSet& fs = *in->features;
  vamor::GradeFlowCoherence(w, h, in->resmoothed, in->gradedMask, in->levels,
                            vamor::SingularPointsOf(fs), vamor::CoherenceGradingOf(c));
  cached = std::move(in);
  return cached.get();
}

// Runs `stage` on fresh copies of the rasters it changes; copying is not timed.
template <typename Stage>
void RunStage(benchmark::State& state, RowImage source, RowImage source2, Stage stage) {
  const StageInputs* in = Prepare();
  if (in == nullptr) {
    state.SkipWithError("sample image not found");
    return;
  }
  // Working rasters handed to the stage as its two arguments. When a source is null the matching
  // raster is not refilled and keeps what the previous iteration left, so a stage may then use it
  // as pure output or ignore it, but must not read it as input.
  ScopedRowImage a(in->width, in->height), b(in->width, in->height);
  for (auto _ : state) {
    state.PauseTiming();
    if (source) Copy(*in, source, a);
    if (source2) Copy(*in, source2, b);
    state.ResumeTiming();
    stage(*in, a.get(), b.get());
    // Makes the compiler assume the rasters are read afterwards, so the stage's writes cannot be
    // dropped.
    benchmark::ClobberMemory();
  }
  // Items are pixels, so the reported rate is pixels per second; a 512 x 512 image adds 262,144 an
  // iteration.
  state.SetItemsProcessed(state.iterations() * in->width * in->height);
}

// Dereferences without a check: call it only after Prepare() has returned non-null.
const StageInputs& In() {
  return *Prepare();
}

void BM_SmoothAlongFlow(benchmark::State& state) {
  // The null test inside RunStage would come too late here, because the arguments that call In()
  // are evaluated before RunStage is entered.
  if (!Prepare()) return state.SkipWithError("sample image not found");
  RunStage(state, In().grey, nullptr, [](const StageInputs& in, RowImage a, RowImage) {
    vamor::SmoothAlongFlow(in.width, in.height, a, in.mask);
  });
}

void BM_BinarizeDualMean(benchmark::State& state) {
  if (!Prepare()) return state.SkipWithError("sample image not found");
  // No source is copied: the stage reads `smoothed` directly and `a` only receives the result.
  RunStage(state, nullptr, nullptr, [](const StageInputs& in, RowImage a, RowImage) {
    vamor::BinarizeDualMean(in.width, in.height, in.smoothed, a, in.context.binRadiusSmall,
                            in.context.binRadiusLarge);
  });
}

void BM_ComputeEdgeDensity(benchmark::State& state) {
  if (!Prepare()) return state.SkipWithError("sample image not found");
  RunStage(state, In().rough, nullptr, [](const StageInputs& in, RowImage a, RowImage) {
    vamor::ComputeEdgeDensity(in.width, in.height, a, in.mask, in.context.densityRadius);
  });
}

void BM_BinarizeByDensity(benchmark::State& state) {
  if (!Prepare()) return state.SkipWithError("sample image not found");
  RunStage(state, In().smoothed, nullptr, [](const StageInputs& in, RowImage a, RowImage) {
    const vamor::ExtractContext& c = in.context;
    vamor::BinarizeByDensity(in.width, in.height, a, in.density, vamor::DensityBinarizationOf(c));
  });
}

void BM_SmoothAlongLocalFlow(benchmark::State& state) {
  if (!Prepare()) return state.SkipWithError("sample image not found");
  RunStage(state, In().binary, nullptr, [](const StageInputs& in, RowImage a, RowImage) {
    vamor::SmoothAlongLocalFlow(in.width, in.height, a, in.context.flowSmoothRadius,
                                in.context.flowSmoothPasses);
  });
}

void BM_GradeFlowCoherence(benchmark::State& state) {
  if (!Prepare()) return state.SkipWithError("sample image not found");
  // Both rasters are inputs and outputs here: `a` starts as the final mask and `b` as the density,
  // the same state Prepare grades from.
  RunStage(state, In().mask, In().density, [](const StageInputs& in, RowImage a, RowImage b) {
    const vamor::ExtractContext& c = in.context;
    const vamor::FeatureSet& fs = *in.features;
    vamor::GradeFlowCoherence(in.width, in.height, in.resmoothed, a, b, vamor::SingularPointsOf(fs),
                              vamor::CoherenceGradingOf(c));
  });
}

void BM_RepeatFlowSmoothing(benchmark::State& state) {
  if (!Prepare()) return state.SkipWithError("sample image not found");
  // Takes up where the grading left off, with its levels in `b` and its mask read straight from
  // the shared inputs.
  RunStage(state, In().resmoothed, In().levels, [](const StageInputs& in, RowImage a, RowImage b) {
    vamor::RepeatFlowSmoothing(in.width, in.height, a, in.gradedMask, b);
  });
}

BENCHMARK(BM_SmoothAlongFlow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinarizeDualMean)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeEdgeDensity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinarizeByDensity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmoothAlongLocalFlow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradeFlowCoherence)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatFlowSmoothing)->Unit(benchmark::kMillisecond);

}  // namespace
