// The minutia matcher on arbitrary minutia lists: two prints of up to 255
// minutiae each (x and y 16 bits, direction and type a byte; out-of-range
// directions are refused by the preparation), one of them with a direction
// grid of arbitrary cells. Whatever is accepted compares without fault, within
// 0..10000, the same in both orders, and a print against itself scores more
// than 0 exactly when it has an edge to compare.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_input.h"
#include "match/minutia_matcher.h"

namespace {

std::vector<vamor::MatchMinutia> Minutiae(vamor_fuzz::FuzzInput* in) {
  std::vector<vamor::MatchMinutia> m(in->Byte());
  for (vamor::MatchMinutia& p : m) {
    p.x = in->Word();
    p.y = in->Word();
    p.direction = in->Byte();
    p.type = in->Byte() & 3;
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vamor_fuzz::FuzzInput in(data, size);
  const std::vector<vamor::MatchMinutia> ma = Minutiae(&in);
  const std::vector<vamor::MatchMinutia> mb = Minutiae(&in);
  const int cols = in.Byte() % 33;
  const int rows = in.Byte() % 33;
  std::vector<uint8_t> grid(static_cast<size_t>(cols) * rows);
  for (uint8_t& cell : grid) cell = in.Byte();
  vamor::MatchTemplate a, b;
  if (vamor::PrepareMatchTemplate(ma.data(), static_cast<int>(ma.size()), grid.data(), cols, rows,
                                  cols, &a) != vamor::kMatchOk ||
      vamor::PrepareMatchTemplate(mb.data(), static_cast<int>(mb.size()), nullptr, 0, 0, 0, &b) !=
          vamor::kMatchOk) {
    return 0;
  }
  const int ab = vamor::CompareTemplates(a, b);
  if (ab < 0 || ab > 10000 || vamor::CompareTemplates(b, a) != ab) std::abort();
  for (const vamor::MatchTemplate* t : {&a, &b}) {
    const int self = vamor::CompareTemplates(*t, *t);
    if (self < 0 || self > 10000 || (self == 0) != t->edges.empty()) std::abort();
  }
  return 0;
}
