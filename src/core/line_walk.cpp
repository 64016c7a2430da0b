#include "core/line_walk.h"

namespace vamor {

void BeginLineWalk(int x1, int y1, int x2, int y2, LineWalk* walk) {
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

void AdvanceLineWalk(LineWalk* walk) {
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

}  // namespace vamor
