// Resampling by subjects for confidence intervals: each resample draws as
// many subjects as there are, with replacement, and takes every genuine
// comparison of each drawn subject as often as it was drawn. The draws
// depend only on the seed and the resample's number, so the intervals are
// the same on every run, platform and number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vamor_evaluate {

class SubjectResampler {
 public:
  SubjectResampler(uint64_t seed, size_t subjects) : seed_(seed), subjects_(subjects) {}
  // How often each subject is drawn in resample `index`.
  void Draw(size_t index, std::vector<uint32_t>* counts) const;

 private:
  uint64_t seed_;
  size_t subjects_;
};

// The p-quantile (0..1) of the values, interpolated linearly between the
// order statistics; NaN values are left out, NaN when none is left.
double Quantile(std::vector<double> values, double p);

}  // namespace vamor_evaluate
