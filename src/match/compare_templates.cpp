// The comparison of two prepared prints: edge votes, the best-voted anchors,
// the pairing each anchor gives, and the score of the best one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "match/match_internal.h"
#include "match/minutia_matcher.h"

namespace vamor {
namespace {

using match::Pairing;

// Anchors tried, best-voted first.
constexpr int kAnchors = 8;
// Anchors after the first need at least this many votes.
constexpr uint64_t kMinAnchorVotes = 3;
// A print is expected to show at least this many minutiae where the other
// has ridges (all of its own when it has fewer), so that a few chance pairs
// in a tiny overlap do not score high.
constexpr int kMinExpected = 12;

// Lexicographic order of two prints by their contents: which one a
// comparison takes first, so that (a, b) and (b, a) run the same steps.
bool ComesFirst(const MatchTemplate& a, const MatchTemplate& b) {
  if (a.minutiae.size() != b.minutiae.size()) return a.minutiae.size() < b.minutiae.size();
  for (std::size_t i = 0; i < a.minutiae.size(); ++i) {
    const MatchMinutia& p = a.minutiae[i];
    const MatchMinutia& q = b.minutiae[i];
    if (p.x != q.x) return p.x < q.x;
    if (p.y != q.y) return p.y < q.y;
    if (p.direction != q.direction) return p.direction < q.direction;
    if (p.type != q.type) return p.type < q.type;
  }
  if (a.region.cols != b.region.cols) return a.region.cols < b.region.cols;
  if (a.region.rows != b.region.rows) return a.region.rows < b.region.rows;
  return a.region.cells <= b.region.cells;
}

// The ridge flow's say in a score, in sixteenths: full where the flows agree
// to within kFlowAgree steps on average, falling linearly to kFlowFloor
// sixteenths at kFlowDisagree steps and beyond; full when too few blocks
// overlap to tell.
constexpr int kFlowAgree = 8;
constexpr int kFlowDisagree = 20;
constexpr int kFlowFloor = 4;
constexpr int kFlowMinBlocks = 8;
int64_t FlowWeight16(const match::FlowAgreement& flow) {
  if (flow.blocks < kFlowMinBlocks) return 16;
  const int64_t over = flow.meanDifference16 - kFlowAgree * 16;
  if (over <= 0) return 16;
  const int64_t w = 16 - over * (16 - kFlowFloor) / ((kFlowDisagree - kFlowAgree) * 16);
  return w < kFlowFloor ? kFlowFloor : w;
}

int64_t PairingScore(const Pairing& p, int na, int nb) {
  if (p.pairs < 2) return 0;
  // Never fewer than the pairs found, so that nothing scores more than 10000,
  // which identical prints reach when each minutia has an agreeing edge.
  int64_t ea = std::max({p.aInside, std::min(kMinExpected, na), na / 3, p.pairs});
  int64_t eb = std::max({p.bInside, std::min(kMinExpected, nb), nb / 3, p.pairs});
  // Pairs whose minutiae also have agreeing edges count fully, the others half.
  int64_t m2 = p.supported * 2 + (p.pairs - p.supported);
  return m2 * m2 * 2500 / (ea * eb);
}

// Working memory of the comparisons of one thread, kept between them so that
// a comparison allocates nothing once the thread has seen prints as large.
struct CompareScratch {
  std::vector<uint16_t> votes;
  match::PairingScratch pairing;
};

int CompareOrdered(const MatchTemplate& a, const MatchTemplate& b) {
  const int na = static_cast<int>(a.minutiae.size());
  const int nb = static_cast<int>(b.minutiae.size());
  if (na == 0 || nb == 0) return 0;
  thread_local CompareScratch scratch;
  std::vector<uint16_t>& votes = scratch.votes;
  votes.assign(static_cast<std::size_t>(na) * nb, 0);
  match::CountEdgeVotes(a, b, votes.data());

  // The kAnchors largest keys (votes << 32 | (2^32 - 1 - index)), largest
  // first: the most votes, then the lowest index.
  uint64_t top[kAnchors];
  int keep = 0;
  for (std::size_t t = 0; t < votes.size(); ++t) {
    if (votes[t] == 0) continue;
    const uint64_t key = (uint64_t{votes[t]} << 32) | (0xFFFFFFFFu - t);
    if (keep == kAnchors && key <= top[kAnchors - 1]) continue;
    int at = keep < kAnchors ? keep++ : kAnchors - 1;
    while (at > 0 && top[at - 1] < key) {
      top[at] = top[at - 1];
      --at;
    }
    top[at] = key;
  }
  if (keep == 0) return 0;

  int64_t best = 0;
  for (int r = 0; r < keep; ++r) {
    // A single agreeing edge anchors only where nothing better was found.
    if (r > 0 && (top[r] >> 32) < kMinAnchorVotes) break;
    std::size_t t = 0xFFFFFFFFu - (top[r] & 0xFFFFFFFFu);
    int i = static_cast<int>(t / nb);
    int k = static_cast<int>(t % nb);
    Pairing p = match::PairFromAnchor(a, b, i, k, votes.data(), &scratch.pairing);
    // Only a pairing that could beat the best so far needs its flow weighed.
    int64_t score = PairingScore(p, na, nb);
    if (score > best) score = score * FlowWeight16(match::CompareFlow(a, b, i, k)) / 16;
    best = std::max(best, score);
  }
  // Inputs that share structure never score 0.
  if (best == 0) best = 1;
  return static_cast<int>(best);
}

}  // namespace

int CompareTemplates(const MatchTemplate& a, const MatchTemplate& b) {
  return ComesFirst(a, b) ? CompareOrdered(a, b) : CompareOrdered(b, a);
}

int CompareMinutiae(const std::vector<MatchMinutia>& a, const std::vector<MatchMinutia>& b) {
  MatchTemplate ta;
  MatchTemplate tb;
  int status = PrepareMatchTemplate(a.data(), static_cast<int>(a.size()), nullptr, 0, 0, 0, &ta);
  if (status != kMatchOk) return -status;
  status = PrepareMatchTemplate(b.data(), static_cast<int>(b.size()), nullptr, 0, 0, 0, &tb);
  if (status != kMatchOk) return -status;
  return CompareTemplates(ta, tb);
}

}  // namespace vamor
