#include "subject_resampling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vamor_evaluate {

namespace {

// SplitMix64: a small generator whose output is fixed by its definition, so
// that the draws do not depend on the standard library's distributions.
uint64_t NextRandom(uint64_t* state) {
  uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Uniform in [0, n), without the bias of a plain remainder.
uint64_t Below(uint64_t n, uint64_t* state) {
  const uint64_t limit =
      std::numeric_limits<uint64_t>::max() - std::numeric_limits<uint64_t>::max() % n;
  uint64_t x;
  do x = NextRandom(state);
  while (x >= limit);
  return x % n;
}

}  // namespace

void SubjectResampler::Draw(size_t index, std::vector<uint32_t>* counts) const {
  counts->assign(subjects_, 0);
  if (subjects_ == 0) return;
  uint64_t state = seed_ ^ (0xD1B54A32D192ED03ull * (static_cast<uint64_t>(index) + 1));
  for (size_t i = 0; i < subjects_; ++i) ++(*counts)[Below(subjects_, &state)];
}

double Quantile(std::vector<double> values, double p) {
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return std::isnan(v); }),
               values.end());
  if (values.empty()) return std::numeric_limits<double>::quiet_NaN();
  std::sort(values.begin(), values.end());
  double at = p * static_cast<double>(values.size() - 1);
  size_t low = static_cast<size_t>(std::floor(at));
  size_t high = std::min(low + 1, values.size() - 1);
  double part = at - static_cast<double>(low);
  return values[low] + (values[high] - values[low]) * part;
}

}  // namespace vamor_evaluate
