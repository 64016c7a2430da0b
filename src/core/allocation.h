// The one place where the library takes raw memory for rasters. It goes
// through operator new, like every other allocation of the library, so a test
// that replaces operator new can make any allocation fail.
#pragma once

#include <cstddef>

namespace vamor {

// Zero-filled block of `bytes` bytes; nullptr when memory runs out.
void* ZeroAlloc(size_t bytes);
void ReleaseAlloc(void* block);

}  // namespace vamor
