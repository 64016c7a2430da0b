// Placeholders until the neighbourhood filters land; removed stage by stage.
#include "condition/condition.h"

namespace vamor {
void Mean3x3(int, int, RowImage) {}
void BoxMean(int, int, RowImage, int) {}
void NormalizeContrast(int, int, const RowImage, RowImage, int) {}
void BinarizeLocalMean(int, int, RowImage, int) {}
void MajorityClean(int, int, RowImage) {}
}  // namespace vamor
