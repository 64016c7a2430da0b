#include "core/allocation.h"

#include <cstring>
#include <new>

namespace vamor {

void* ZeroAlloc(size_t bytes) {
  void* block = ::operator new(bytes == 0 ? 1 : bytes, std::nothrow);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void ReleaseAlloc(void* block) {
  ::operator delete(block);
}

}  // namespace vamor
