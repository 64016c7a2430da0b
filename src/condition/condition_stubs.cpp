// Placeholders until the enhancement stages land; removed stage by stage.
#include "condition/condition.h"

namespace vamor {
void SmoothAlongLocalFlow(int, int, RowImage, int, int) {}
void GradeFlowCoherence(int, int, const RowImage, RowImage, RowImage, int, const int*, const int*,
                        int, int, int, int, int) {}
void RepeatFlowSmoothing(int, int, RowImage, const RowImage, RowImage) {}
}  // namespace vamor
