// The digital straight line between two pixels, one pixel per step along the
// longer axis: the skeleton stages draw and test ridge bridges along it, and
// the singular point direction averages orientations along it. Inline: both
// walk in their innermost loops.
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
inline void BeginLineWalk(int x1, int y1, int x2, int y2, LineWalk* walk) {
  const int dx = x2 - x1;
  const int dy = y2 - y1;
  const int adx = dx < 0 ? -dx : dx;
  const int ady = dy < 0 ? -dy : dy;
  walk->x = x1;
  walk->y = y1;
  walk->acc = 0;
  walk->majorIsX = adx > ady ? 1 : 0;
  if (walk->majorIsX) {
    walk->step = dx > 0 ? 1 : -1;
    walk->slope = dy * 100 / adx;
    walk->majorTarget = x2;
  } else {
    walk->step = dy > 0 ? 1 : -1;
    // Equal points: the walk is already done and the slope never used.
    walk->slope = ady == 0 ? 0 : dx * 100 / ady;
    walk->majorTarget = y2;
  }
}

inline void AdvanceLineWalk(LineWalk* walk) {
  // A half-pixel offset in the positive sense leaves the minor coordinate,
  // one in the negative sense moves it.
  walk->acc += walk->slope;
  int minorMove = 0;
  if (walk->acc > 50) {
    walk->acc -= 100;
    minorMove = 1;
  } else if (walk->acc <= -50) {
    walk->acc += 100;
    minorMove = -1;
  }
  if (walk->majorIsX) {
    walk->y += minorMove;
    walk->x += walk->step;
  } else {
    walk->x += minorMove;
    walk->y += walk->step;
  }
}

inline bool LineWalkDone(const LineWalk& walk) {
  return (walk.majorIsX ? walk.x : walk.y) == walk.majorTarget;
}

}  // namespace vamor
