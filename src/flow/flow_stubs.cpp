// Placeholders until the flow stages land; removed stage by stage.
#include "flow/flow.h"

namespace vamor {
// Integer division drops a partial block at the right and bottom edges: a width of 500 gives 31
// columns and leaves 4 pixels uncounted, and a side below 16 gives 0.
void BlockGridSize(int width, int height, int* cols, int* rows) {
  *cols = width / 16;
  *rows = height / 16;
}
void EstimateBlockOrientation(int, int, const RowImage, int, int, RowImage, RowImage, int) {}
void RejectUnreliableBlocks(int, int, RowImage, const RowImage, int) {}
int PoincareIndex(const int*, int) {
  return 0;
}
// Only the count is written; the entries keep their old contents, so callers must read the count
// first.
void FindSingularCandidates(int, int, const RowImage, SingularCandidates* candidates) {
  candidates->count = 0;
}
void BuildFlowField(int, int, RowImage, RowImage, int, int, int, int) {}
void EstimateFlowField(int, int, RowImage, RowImage, int, int) {}
void EstimatePixelOrientation(int, int, const RowImage, RowImage, int, bool) {}
void EstimatePixelDisorder(int, int, RowImage, int, int) {}
void LocateSingularPoints(int, int, const RowImage, SingularCandidates*, FeatureSet* fs) {
  fs->singularCount = 0;
}
int SingularStrength(const RowImage, int, int) {
  return 0;
}
int SingularDirection(int, int, const RowImage, int, int) {
  return 0;
}
int SegmentForeground(int, int, RowImage, const RowImage, int, const int*, const int*, int, int) {
  return 255;
}
void GrowForeground(int, int, RowImage, int) {}
void FillForegroundHoles(int, int, RowImage) {}
}  // namespace vamor
