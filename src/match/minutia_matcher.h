// Comparison of two fingerprints by their minutiae.
//
// Each print is first prepared once (PrepareMatchTemplate): its minutiae,
// the edges from every minutia to its nearest neighbours, described by their
// length and by the angles they make with the minutiae's own directions
// (quantities that neither rotation nor translation changes), and the area
// the print covers. A comparison (CompareTemplates) then
//   1. pairs the edges of the two prints whose lengths and angles agree; each
//      agreeing pair of edges is a vote for its two pairs of end minutiae,
//   2. takes the minutia pairs with the most votes as anchors; each anchor
//      fixes a rotation and a translation from the first print onto the
//      second,
//   3. maps every minutia of the first print through that transformation
//      and pairs it with a minutia of the second print of similar position
//      and direction (one partner each, closest first), with a position
//      tolerance that grows away from the anchor to allow for skin
//      distortion,
//   4. scores the best anchor's pairing by the number of pairs against the
//      number of minutiae of each print that lie where the other print has
//      ridges.
// Everything is integer arithmetic with table trigonometry in a fixed order,
// so a score is the same on every processor and build. The two prints are
// put into a canonical order before they are compared, so that a comparison
// and its reverse give the same score.
#pragma once

#include <cstdint>
#include <vector>

namespace vamor {

// A minutia as the extraction gives it: pixels of the 500 dpi image (y grows
// downwards), direction 0..239 in steps of 1.5 degrees (0 along growing x, 60
// along growing y), type 0 ridge ending, 1 bifurcation, other values unknown.
struct MatchMinutia {
  int x;
  int y;
  int direction;
  int type;
};

// The area a print covers, in blocks of 16 by 16 pixels of the 500 dpi image
// (the extraction's direction grid: 255 marks a background block). Empty when
// unknown; the area is then taken from the minutiae themselves.
struct MatchRegion {
  int cols = 0;
  int rows = 0;
  std::vector<uint8_t> cells;  // rows x cols, row-major, 1 = print
  // The ridge orientation of each block, 0..119 (1.5 degree steps), 255 where
  // none is known; empty when the print came without a direction grid.
  std::vector<uint8_t> orientation;
  // The blocks with an orientation, as centre x, y and orientation.
  std::vector<int32_t> oriented;
};

struct MatchEdge {
  int32_t length;     // pixels
  int16_t from;       // minutia index
  int16_t to;         // neighbour index
  uint8_t fromAngle;  // edge direction relative to the from minutia, 0..239
  uint8_t toAngle;    // edge direction relative to the to minutia, 0..239
};

// A print ready to be compared any number of times.
struct MatchTemplate {
  std::vector<MatchMinutia> minutiae;
  std::vector<MatchEdge> edges;  // sorted by length, from, to
  // The minutiae in order of x, then index, each with its index.
  struct Ordered {
    int32_t x;
    int32_t y;
    int32_t direction;
    int32_t index;
  };
  std::vector<Ordered> byX;
  MatchRegion region;
};

// Minutiae beyond this many are ignored (the extraction keeps at most 1024).
constexpr int kMatchMaxMinutiae = 1024;

enum MatchStatus {
  kMatchOk = 0,
  kMatchNoMinutiae = 1,  // the list is empty
  kMatchBadMinutia = 2,  // a coordinate outside 0..65535 or a direction outside 0..239
  kMatchTooManyMinutiae = 3,
  kMatchBadRegion = 4,  // grid sizes out of 0..128 or cells missing
};

// A short English description of a status.
const char* MatchStatusMessage(int status);

// Checks the minutiae and prepares `out`. `grid`, when not null, is the
// extraction's direction grid: `rows` rows of `stride` bytes, of which the
// first `cols` are cells (255 background). Returns a MatchStatus; `out` is
// only meaningful with kMatchOk. Throws std::bad_alloc when memory runs out.
int PrepareMatchTemplate(const MatchMinutia* minutiae, int count, const uint8_t* grid, int cols,
                         int rows, int stride, MatchTemplate* out);

// The same from an extraction's feature set: its minutiae and its direction
// grid (the grid is used when it has at least one block).
struct FeatureSet;
int PrepareMatchTemplate(const FeatureSet& features, MatchTemplate* out);

// Similarity of two prepared prints: 0 when no structure of one is found in
// the other, higher when more of them agree; the same for (a, b) and (b, a).
int CompareTemplates(const MatchTemplate& a, const MatchTemplate& b);

// Convenience for callers that hold plain minutia lists: prepares both and
// compares them. Returns a negative MatchStatus (-kMatchNoMinutiae, ...) when
// either list is refused.
int CompareMinutiae(const std::vector<MatchMinutia>& a, const std::vector<MatchMinutia>& b);

}  // namespace vamor
