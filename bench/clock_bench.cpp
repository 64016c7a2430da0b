// The processor's clock as the benchmarks run: a chain of additions, each
// waiting for the one before, goes one addition a cycle (the latency of an
// integer addition on the x86 and ARM processors this runs on), so
// `Clock/MillionCycles` takes a million cycles. Run with the other
// benchmarks, it turns their times into cycles where the system does not
// give the processor's cycle counter:
//   vamor_bench --benchmark_filter='^(Clock/|ExtractTemplate/)'
//   cycles per pixel = time / (Clock/MillionCycles time) x 10^6 / pixels
#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

void BM_MillionCycles(benchmark::State& state) {
  uint64_t x = 0;
  for (auto _ : state) {
    for (int i = 0; i < 250000; ++i) {
      // Four dependent additions; the empty statements keep the compiler
      // from folding them into one, and the loop's own counting runs beside
      // the chain.
      x += 1;
      __asm__ volatile("" : "+r"(x));
      x += 1;
      __asm__ volatile("" : "+r"(x));
      x += 1;
      __asm__ volatile("" : "+r"(x));
      x += 1;
      __asm__ volatile("" : "+r"(x));
    }
  }
  benchmark::DoNotOptimize(x);
}

BENCHMARK(BM_MillionCycles)->Name("Clock/MillionCycles")->Unit(benchmark::kMicrosecond);

}  // namespace
