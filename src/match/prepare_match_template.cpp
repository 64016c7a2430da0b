// Preparation of a print for comparison: its minutiae checked, the edges to
// each minutia's nearest neighbours and the area the print covers.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/angles.h"
#include "match/match_internal.h"
#include "match/minutia_matcher.h"

namespace vamor {
namespace {

using match::kMaxEdgeLength;
using match::kMinEdgeLength;
using match::kNeighbours;

// Turns a checked minutia list into the template that comparisons read. PrepareMatchTemplate
// validates its input before touching the output, then has BuildEdges link minutiae to near
// neighbours and fills byX. The region comes from the grid when there is one, otherwise
// RegionFromMinutiae derives it. Both sort orders are preconditions of later stages: the edge
// vote's window and the pairing's binary search rely on them.
struct Neighbour {
  int64_t squared;
  int index;
};

// Edges are directed: two minutiae among each other's nearest yield one edge each way, while a
// minutia with no neighbour in range yields none.
void BuildEdges(const std::vector<MatchMinutia>& m, std::vector<MatchEdge>* edges) {
  const int n = static_cast<int>(m.size());
  edges->clear();
  edges->reserve(static_cast<std::size_t>(n) * kNeighbours);
  std::vector<Neighbour> near;
  near.reserve(n);
  const int64_t minSquared = int64_t{kMinEdgeLength} * kMinEdgeLength;
  const int64_t maxSquared = int64_t{kMaxEdgeLength} * kMaxEdgeLength;
  for (int i = 0; i < n; ++i) {
    near.clear();
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      int64_t dx = m[j].x - m[i].x;
      int64_t dy = m[j].y - m[i].y;
      int64_t s = dx * dx + dy * dy;
      // Both limits are inclusive, so squares 36 to 32400 stay; coincident minutiae drop out here,
      // leaving no edge without a direction.
      if (s < minSquared || s > maxSquared) continue;
      near.push_back({s, j});
    }
    std::size_t keep = std::min<std::size_t>(near.size(), kNeighbours);
    std::partial_sort(near.begin(), near.begin() + keep, near.end(),
                      [](const Neighbour& p, const Neighbour& q) {
                        // The index breaks ties, so equal distances at the cut-off always keep the
                        // same neighbours.
                        return p.squared != q.squared ? p.squared < q.squared : p.index < q.index;
                      });
    for (std::size_t t = 0; t < keep; ++t) {
      int j = near[t].index;
      int along = DirAtan(m[i].x, m[i].y, m[j].x, m[j].y);
      MatchEdge e;
      e.length = match::IntegerSquareRoot(near[t].squared);
      e.from = static_cast<int16_t>(i);
      e.to = static_cast<int16_t>(j);
      // Both angles use the one direction from i to j, not its reverse at j. An along of 10 with a
      // minutia direction of 230 gives -220, wrapped to 20.
      e.fromAngle = static_cast<uint8_t>(match::WrapDirection(along - m[i].direction));
      e.toAngle = static_cast<uint8_t>(match::WrapDirection(along - m[j].direction));
      edges->push_back(e);
    }
  }
  std::sort(edges->begin(), edges->end(), [](const MatchEdge& p, const MatchEdge& q) {
    if (p.length != q.length) return p.length < q.length;
    if (p.from != q.from) return p.from < q.from;
    return p.to < q.to;
  });
}

// Without a direction grid the print is taken to cover the blocks within two
// blocks of a minutia.
void RegionFromMinutiae(const std::vector<MatchMinutia>& m, MatchRegion* region) {
  int maxX = 0;
  int maxY = 0;
  for (const MatchMinutia& p : m) {
    maxX = std::max(maxX, p.x);
    maxY = std::max(maxY, p.y);
  }
  // Two blocks of margin plus one to turn an index into a count: maxX 100 lies in block 6, giving
  // 9 columns, 0 to 8. The marking loops therefore need clamping only at 0.
  region->cols = (maxX >> 4) + 3;
  region->rows = (maxY >> 4) + 3;
  region->cells.assign(static_cast<std::size_t>(region->cols) * region->rows, 0);
  for (const MatchMinutia& p : m) {
    int c0 = std::max(0, (p.x >> 4) - 2);
    int r0 = std::max(0, (p.y >> 4) - 2);
    for (int r = r0; r <= (p.y >> 4) + 2; ++r) {
      for (int c = c0; c <= (p.x >> 4) + 2; ++c) {
        region->cells[static_cast<std::size_t>(r) * region->cols + c] = 1;
      }
    }
  }
}

}  // namespace

const char* MatchStatusMessage(int status) {
  // Negated statuses are accepted too, as CompareMinutiae returns them.
  switch (status < 0 ? -status : status) {
    case kMatchOk:
      return "ok";
    case kMatchNoMinutiae:
      return "no minutiae to compare";
    case kMatchBadMinutia:
      return "a minutia has a coordinate outside 0..65535 or a direction outside 0..239";
    case kMatchTooManyMinutiae:
      return "more than 1024 minutiae";
    case kMatchBadRegion:
      return "the direction grid's size is outside 1..128 blocks";
    default:
      return "unknown comparison status";
  }
}

int PrepareMatchTemplate(const MatchMinutia* minutiae, int count, const uint8_t* grid, int cols,
                         int rows, int stride, MatchTemplate* out) {
  if (count <= 0 || minutiae == nullptr) return kMatchNoMinutiae;
  if (count > kMatchMaxMinutiae) return kMatchTooManyMinutiae;
  for (int i = 0; i < count; ++i) {
    const MatchMinutia& p = minutiae[i];
    if (p.x < 0 || p.x > 65535 || p.y < 0 || p.y > 65535 || p.direction < 0 || p.direction > 239) {
      return kMatchBadMinutia;
    }
  }
  bool haveGrid = grid != nullptr && cols > 0 && rows > 0;
  // A grid with zero columns or rows is not refused here; it falls back to the region drawn from
  // the minutiae.
  if (grid != nullptr && (cols < 0 || rows < 0 || cols > 128 || rows > 128 || stride < cols)) {
    return kMatchBadRegion;
  }
  out->minutiae.assign(minutiae, minutiae + count);
  BuildEdges(out->minutiae, &out->edges);
  out->byX.resize(count);
  for (int i = 0; i < count; ++i) {
    const MatchMinutia& p = out->minutiae[i];
    out->byX[i] = {p.x, p.y, p.direction, i};
  }
  std::sort(out->byX.begin(), out->byX.end(),
            [](const MatchTemplate::Ordered& p, const MatchTemplate::Ordered& q) {
              return p.x != q.x ? p.x < q.x : p.index < q.index;
            });
  if (haveGrid) {
    out->region.cols = cols;
    out->region.rows = rows;
    out->region.cells.assign(static_cast<std::size_t>(cols) * rows, 0);
    out->region.orientation.assign(static_cast<std::size_t>(cols) * rows, 255);
    out->region.oriented.clear();
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        const uint8_t cell = grid[static_cast<std::size_t>(r) * stride + c];
        // Values 120 to 254 count as print but carry no orientation: a cell of 130 sets cells to
        // 1, orientation to 255 and adds nothing to oriented.
        out->region.cells[static_cast<std::size_t>(r) * cols + c] = cell != 255 ? 1 : 0;
        out->region.orientation[static_cast<std::size_t>(r) * cols + c] = cell < 120 ? cell : 255;
        if (cell < 120)
          out->region.oriented.insert(out->region.oriented.end(), {c * 16 + 8, r * 16 + 8, cell});
      }
    }
  } else {
    RegionFromMinutiae(out->minutiae, &out->region);
    // Clearing matters when `out` is reused, since CompareFlow takes an empty orientation to mean
    // no grid.
    out->region.orientation.clear();
    out->region.oriented.clear();
  }
  return kMatchOk;
}

}  // namespace vamor
