// Time per pixel as the image grows: one real print (the NIST card,
// 512 x 512) mirrored into square images of 1024 to 2896 pixels a side, the
// largest an image may be. Ridges run on across the mirrored seams, so
// every size has prints like the small one and the figures per pixel
// compare across sizes:
//   vamor_bench --benchmark_filter='^Size/'
// The time per pixel is the time over the side squared. The benchmark's
// reading of the clock counts page faults and system time too, which is what
// the figures of large sizes turn on. (No counters: the CSV output that
// scripts/bench_rounds.py reads needs the same columns in every benchmark.)
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "bench_images.h"
#include "pgm_reader.h"
#include "vamor.h"

namespace {

using vamor_bench::LoadImage;

// `size` x `size` pixels of the card, mirrored at every edge it reaches.
bool MirroredCard(int size, std::vector<unsigned char>* pixels) {
  static vamor_tool::GreyImage card;
  if (card.width == 0 && !LoadImage(vamor_bench::kImages[1].file, &card)) return false;
  pixels->resize(static_cast<size_t>(size) * size);
  const auto mirror = [](int i, int n) {
    const int period = 2 * n;
    const int k = i % period;
    return k < n ? k : period - 1 - k;
  };
  for (int y = 0; y < size; ++y) {
    const unsigned char* row =
        &card.pixels[static_cast<size_t>(mirror(y, card.height)) * card.width];
    for (int x = 0; x < size; ++x)
      (*pixels)[static_cast<size_t>(y) * size + x] = row[mirror(x, card.width)];
  }
  return true;
}

void BM_SizeQuality(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  std::vector<unsigned char> pixels;
  if (!MirroredCard(size, &pixels)) {
    state.SkipWithError("image not found");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(GetImgQuality(size, size, pixels.data()));
}

void BM_SizeExtract(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  std::vector<unsigned char> pixels;
  if (!MirroredCard(size, &pixels)) {
    state.SkipWithError("image not found");
    return;
  }
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  auto fs = std::make_unique<vamor::FeatureSet>();
  const vamor::ExtractOptions options;
  for (auto _ : state) {
    int length = 0;
    benchmark::DoNotOptimize(vamor::ExtractTemplateWith(size, size, pixels.data(), 500, out.data(),
                                                        &length, context, fs.get(), options));
  }
  vamor::FreeExtractContext(context);
}

void BM_SizeFloor(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  std::vector<unsigned char> pixels;
  if (!MirroredCard(size, &pixels)) {
    state.SkipWithError("image not found");
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(vamor_bench::ReadEveryPixel(pixels.data(), pixels.size()));
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_SizeFloor)
    ->Name("Size/Floor")
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(2896)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SizeQuality)
    ->Name("Size/GetImgQuality")
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(2896)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SizeExtract)
    ->Name("Size/ExtractTemplate")
    ->Arg(1024)
    ->Arg(2048)
    ->Arg(2896)
    ->Unit(benchmark::kMillisecond);

}  // namespace
