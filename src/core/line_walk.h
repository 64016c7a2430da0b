// The digital straight line between two pixels, one pixel per step along the
// longer axis: the skeleton stages draw and test ridge bridges along it, and
// the singular point direction averages orientations along it.
#pragma once

namespace vamor {

// Digital straight line from (x1, y1) towards (x2, y2): visits exactly
// |major difference| positions, the start included and the end excluded.
struct LineWalk {
  int x, y;         // current position
  int majorIsX;     // 1 when x is the major axis
  int step;         // +1 or -1 along the major axis
  int slope;        // minor-axis change per major step, hundredths of a pixel
  int acc;          // -49..50 after every step
  int majorTarget;  // the walk ends when the major coordinate reaches it
};
void BeginLineWalk(int x1, int y1, int x2, int y2, LineWalk* walk);
inline bool LineWalkDone(const LineWalk& walk) {
  return (walk.majorIsX ? walk.x : walk.y) == walk.majorTarget;
}
void AdvanceLineWalk(LineWalk* walk);

}  // namespace vamor
