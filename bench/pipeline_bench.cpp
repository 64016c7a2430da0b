// Whole-call timings: GetImgQuality, the full ExtractTemplate and the
// quality-only path, on one real image of each size; and the floor, a pass
// that reads each pixel once.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "bench_images.h"
#include "pgm_reader.h"
#include "vamor.h"

namespace {

using vamor_bench::kImages;
using vamor_bench::LoadImage;
using vamor_bench::NamedImage;

void BM_GetImgQuality(benchmark::State& state, const char* file) {
  vamor_tool::GreyImage image;
  // Reading the file happens once, ahead of the loop, and is not timed.
  if (!LoadImage(file, &image)) {
    state.SkipWithError("image not found");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetImgQuality(image.width, image.height, image.pixels.data()));
  }
}

// The floor the calls above compare with (see ReadEveryPixel).
void BM_Floor(benchmark::State& state, const char* file) {
  vamor_tool::GreyImage image;
  if (!LoadImage(file, &image)) {
    state.SkipWithError("image not found");
    return;
  }
  for (auto _ : state) {
    // ClobberMemory below makes the compiler assume the pixels may have changed, so the sum has to
    // be computed anew in each iteration instead of once for all of them.
    benchmark::DoNotOptimize(vamor_bench::ReadEveryPixel(image.pixels.data(), image.pixels.size()));
    benchmark::ClobberMemory();
  }
}

void BM_ExtractTemplate(benchmark::State& state, const char* file, bool qualityOnly) {
  vamor_tool::GreyImage image;
  if (!LoadImage(file, &image)) {
    state.SkipWithError("image not found");
    return;
  }
  // Created after the image check, so the early return has nothing to free. The context, output
  // buffer and feature set are reused by all iterations, which keeps their allocation out of the
  // timing.
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  auto fs = std::make_unique<vamor::FeatureSet>();
  vamor::ExtractOptions options;
  // The one difference between the ExtractTemplate and QualityOnly benchmarks.
  options.qualityOnly = qualityOnly;
  for (auto _ : state) {
    int length = 0;
    benchmark::DoNotOptimize(vamor::ExtractTemplateWith(image.width, image.height,
                                                        image.pixels.data(), 500, out.data(),
                                                        &length, context, fs.get(), options));
  }
  vamor::FreeExtractContext(context);
}

// The constructor of the static object below registers the benchmarks before main runs. Four for
// each of the six images makes 24, with names such as "Floor/96x103", so a filter can select by
// call or by size.
struct Registrar {
  Registrar() {
    for (const NamedImage& img : kImages) {
      benchmark::RegisterBenchmark((std::string("GetImgQuality/") + img.label).c_str(),
                                   BM_GetImgQuality, img.file)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("ExtractTemplate/") + img.label).c_str(),
                                   BM_ExtractTemplate, img.file, false)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("QualityOnly/") + img.label).c_str(),
                                   BM_ExtractTemplate, img.file, true)
          ->Unit(benchmark::kMillisecond);
      // Shown in microseconds where the calls above use milliseconds; convert before comparing.
      benchmark::RegisterBenchmark((std::string("Floor/") + img.label).c_str(), BM_Floor, img.file)
          ->Unit(benchmark::kMicrosecond);
    }
  }
} registrar;

}  // namespace
