// Timings of the skeleton and minutia stages on a real image, each fed the
// rasters the earlier stages produce for it. Stages that change the skeleton
// start from a fresh copy in every iteration; BM_CopySkeleton times that copy.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "extract/extract_features.h"
#include "minutiae/minutiae.h"
#include "pgm_reader.h"

namespace {

using vamor::RowImage;
using vamor::ScopedRowImage;

// The rasters form a chain in which each skeleton stage's result is the next one's input. Keeping
// every link lets a stage be timed alone without running those before it.
struct SkeletonInputs {
  int width = 0, height = 0;
  vamor::ExtractContext context{};
  ScopedRowImage grey;     // the image before any filtering
  ScopedRowImage mask;     // FlowMask the skeleton stages read
  ScopedRowImage binary;   // cleaned binary ridges
  ScopedRowImage thinned;  // after ThinSkeleton
  ScopedRowImage bridged;  // after BridgeRidgeGaps
  ScopedRowImage cleaned;  // after CleanSkeletonJunctions
  // Minutiae found on `cleaned`, before filtering; BM_FilterMinutiae starts from these.
  std::unique_ptr<vamor::FeatureSet> detected = std::make_unique<vamor::FeatureSet>();
};

void FromBytes(int w, int h, const std::vector<uint8_t>& bytes, RowImage dst) {
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dst[y][x] = bytes[static_cast<size_t>(y) * w + x];
}

// Builds the chain on the first call and returns the same object afterwards. A failed read is
// remembered as well, because `tried` is set first, and gives null on every call. The static keeps
// ownership.
const SkeletonInputs* Prepare() {
  static std::unique_ptr<SkeletonInputs> cached;
  static bool tried = false;
  if (tried) return cached.get();
  tried = true;
  const char* file = "cuevas1208-fingerprint-recognition_nist-sd4_m89_f0104_08.pgm";
  vamor_tool::GreyImage image;
  std::string error;
  if (!vamor_tool::ReadPgmFile(std::string(VAMOR_SAMPLES_DIR) + "/" + file, &image, &error))
    return nullptr;
  auto in = std::make_unique<SkeletonInputs>();
  const int w = in->width = image.width, h = in->height = image.height;
  vamor::ExtractContext* defaults = vamor::CreateExtractContext();
  // Copied by value, so the context can be freed on the next line.
  in->context = *defaults;
  vamor::FreeExtractContext(defaults);

  // The binary image and the final mask from the driver itself.
  const size_t n = static_cast<size_t>(w) * h;
  std::vector<uint8_t> binary(n), mask(n);
  vamor::ExtractionDumps dumps;
  // Two dumps are requested, each into a buffer of w * h bytes that must stay alive until
  // ExtractFeatures returns.
  dumps.binaryImage = binary.data();
  dumps.refinedMask = mask.data();
  vamor::ExtractOptions options;
  options.dumps = &dumps;
  ScopedRowImage scratch(w, h);
  FromBytes(w, h, image.pixels, scratch);
  // The driver needs somewhere to put its features, but they are dropped at the end of this
  // function: only the two dumps are used, and `detected` is computed separately below.
  auto features = std::make_unique<vamor::FeatureSet>();
  vamor::ExtractFeatures(w, h, scratch, features.get(), in->context, options);

  auto raster = [&]() { return ScopedRowImage(w, h); };
  // Loaded from the file's pixels once more, because `scratch` has been through the driver and
  // this raster must hold the unfiltered image.
  in->grey = raster();
  FromBytes(w, h, image.pixels, in->grey);
  in->mask = raster();
  FromBytes(w, h, mask, in->mask);
  in->binary = raster();
  FromBytes(w, h, binary, in->binary);
  in->thinned = raster();
  // Thinning, bridging and cleaning all change their raster in place. Copying before each one
  // preserves the previous state, which is what that stage's benchmark starts from.
  vamor::CopyRowImage(w, h, in->binary, in->thinned);
  vamor::ThinSkeleton(w, h, in->thinned, in->context.thinMaxIterations);
  in->bridged = raster();
  vamor::CopyRowImage(w, h, in->thinned, in->bridged);
  vamor::BridgeRidgeGaps(w, h, in->bridged, in->mask);
  in->cleaned = raster();
  vamor::CopyRowImage(w, h, in->bridged, in->cleaned);
  vamor::CleanSkeletonJunctions(w, h, in->cleaned, in->mask);
  // Must come after cleaning, and uses the same raster that BM_DetectMinutiae later copies.
  vamor::DetectMinutiae(w, h, in->cleaned, in->mask, in->detected.get());
  cached = std::move(in);
  return cached.get();
}

// Runs `stage` on a fresh copy of `source` in every iteration.
void RunOnCopy(benchmark::State& state, const ScopedRowImage SkeletonInputs::*source,
               void (*stage)(const SkeletonInputs&, RowImage)) {
  // The first call does all the preparation here, before the timed loop.
  const SkeletonInputs* in = Prepare();
  if (in == nullptr) {
    state.SkipWithError("sample image not found");
    return;
  }
  ScopedRowImage work(in->width, in->height);
  // The raster is named by a pointer to member and looked up only now, so callers can choose it
  // before the inputs exist and the null test stays in one place.
  const RowImage from = (in->*source).get();
  for (auto _ : state) {
    // This copy is inside the timed region. Subtract the time of BM_CopySkeleton to get the stage
    // alone.
    vamor::CopyRowImage(in->width, in->height, from, work);
    // `stage` is a plain function pointer, so the lambdas passed in cannot capture; whatever they
    // need has to come from the inputs.
    stage(*in, work.get());
    benchmark::ClobberMemory();
  }
}

// An empty stage, which leaves the copy and the loop. The rasters all have the same size, so this
// one figure serves for every stage run through RunOnCopy.
void BM_CopySkeleton(benchmark::State& state) {
  RunOnCopy(state, &SkeletonInputs::binary, [](const SkeletonInputs&, RowImage) {});
}

void BM_ThinSkeleton(benchmark::State& state) {
  RunOnCopy(state, &SkeletonInputs::binary, [](const SkeletonInputs& in, RowImage work) {
    vamor::ThinSkeleton(in.width, in.height, work, in.context.thinMaxIterations);
  });
}

void BM_BridgeRidgeGaps(benchmark::State& state) {
  RunOnCopy(state, &SkeletonInputs::thinned, [](const SkeletonInputs& in, RowImage work) {
    vamor::BridgeRidgeGaps(in.width, in.height, work, in.mask);
  });
}

void BM_CleanSkeletonJunctions(benchmark::State& state) {
  RunOnCopy(state, &SkeletonInputs::bridged, [](const SkeletonInputs& in, RowImage work) {
    vamor::CleanSkeletonJunctions(in.width, in.height, work, in.mask);
  });
}

void BM_DetectMinutiae(benchmark::State& state) {
  const SkeletonInputs* in = Prepare();
  if (in == nullptr) {
    state.SkipWithError("sample image not found");
    return;
  }
  // Detection restores the skeleton, so one copy serves every iteration.
  ScopedRowImage work(in->width, in->height);
  vamor::CopyRowImage(in->width, in->height, in->cleaned, work);
  auto features = std::make_unique<vamor::FeatureSet>();
  for (auto _ : state) {
    vamor::DetectMinutiae(in->width, in->height, work, in->mask, features.get());
    benchmark::DoNotOptimize(features->minutiaCount);
  }
  // Set after the loop, so it reports the count from the last iteration.
  state.counters["minutiae"] = features->minutiaCount;
}

void BM_FilterMinutiae(benchmark::State& state) {
  const SkeletonInputs* in = Prepare();
  if (in == nullptr) {
    state.SkipWithError("sample image not found");
    return;
  }
  auto features = std::make_unique<vamor::FeatureSet>();
  // Filtering changes the feature set it is given, so every iteration first restores the detected
  // minutiae; otherwise the second would filter an already filtered list. That assignment is part
  // of the measured time.
  for (auto _ : state) {
    *features = *in->detected;
    vamor::FilterMinutiae(in->width, in->height, in->grey, in->mask, features.get(),
                          in->context.opposedPairFilter, 1);
    benchmark::DoNotOptimize(features->minutiaDir[0]);
  }
  // The number going into the filter, not the number left after it.
  state.counters["detected"] = in->detected->minutiaCount;
}

}  // namespace

BENCHMARK(BM_CopySkeleton)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThinSkeleton)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BridgeRidgeGaps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CleanSkeletonJunctions)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DetectMinutiae)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilterMinutiae)->Unit(benchmark::kMillisecond);
