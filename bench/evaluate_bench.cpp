// The evaluation of a million comparisons with their qualities: reading the
// two tables, the threshold, the curves and 1000 resamples of the subjects.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "comparison_input.h"
#include "evaluation.h"

namespace {

using namespace vamor_evaluate;

// 2000 fingers of 5 impressions (20,000 genuine comparisons) and 980,000
// impostor comparisons between random images; the genuine scores rise
// with the worse image's quality, so the curves fall.
struct Tables {
  std::string comparisons = "probe,gallery,score,genuine\n";
  std::string qualities = "image,vamor_quality,other\n";
};

// Built on the first call and kept, so generating the text stays out of the timing. The fixed seed
// gives the same random sequence in every run, which keeps timings comparable.
const Tables& MillionComparisons() {
  static const Tables tables = [] {
    Tables t;
    constexpr int kFingers = 2000, kImpressions = 5;
    std::mt19937 random(7);
    std::vector<int> quality(kFingers * kImpressions);
    // Images are numbered finger by finger: image 7 is finger 7 / 5 = 1, impression 7 % 5 + 1 = 3,
    // so "set/f1_3".
    auto name = [](int image) {
      return "set/f" + std::to_string(image / kImpressions) + "_" +
             std::to_string(image % kImpressions + 1);
    };
    for (size_t i = 0; i < quality.size(); ++i) {
      quality[i] = static_cast<int>(random() % 100);
      t.qualities += name(static_cast<int>(i)) + "," + std::to_string(quality[i]) + "," +
                     std::to_string(random() % 5 + 1) + "\n";
    }
    size_t count = 0;
    for (int f = 0; f < kFingers; ++f) {
      for (int a = 0; a < kImpressions; ++a) {
        // Starting b at a + 1 takes each pair once: 10 pairs a finger, 20,000 over 2000 fingers.
        for (int b = a + 1; b < kImpressions; ++b) {
          int i = f * kImpressions + a, j = f * kImpressions + b;
          int worse = std::min(quality[i], quality[j]);
          // Half the worse quality plus 0 to 59: a worse quality of 80 scores 40 to 99, one of 0
          // scores 0 to 59. Impostors below score 0 to 39, so poor genuine pairs overlap them
          // most.
          t.comparisons += name(i) + "," + name(j) + "," +
                           std::to_string(worse / 2 + static_cast<int>(random() % 60)) + ",1\n";
          ++count;
        }
      }
    }
    while (count < 1000000) {
      int i = static_cast<int>(random() % quality.size());
      int j = static_cast<int>(random() % quality.size());
      // Drops pairs of one finger, an image with itself included, without counting them, so the
      // total still reaches exactly a million.
      if (i / kImpressions == j / kImpressions) continue;
      t.comparisons += name(i) + "," + name(j) + "," + std::to_string(random() % 40) + ",0\n";
      ++count;
    }
    return t;
  }();
  return tables;
}

void BM_EvaluateMillionComparisons(benchmark::State& state) {
  const Tables& tables = MillionComparisons();
  for (auto _ : state) {
    InputOptions inputOptions;
    inputOptions.lowerBetter = {"other"};
    // A fresh input each time, so parsing is part of the measurement. Both tables are read before
    // FinishInput, and Evaluate runs on the finished input.
    EvaluationInput input;
    ReadComparisons(tables.comparisons, "comparisons.csv", inputOptions, &input);
    ReadQualities(tables.qualities, "qualities.csv", inputOptions, &input);
    FinishInput(inputOptions, &input);
    EvaluationOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    Evaluation evaluation = Evaluate(input, options);
    benchmark::DoNotOptimize(evaluation.groups[0].points[0].qualities[0].area);
  }
}
BENCHMARK(BM_EvaluateMillionComparisons)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
