// Scratch buffers of the stages: vectors whose storage comes from the blocks
// a thread keeps for reuse (core/allocation.h), so that a stage's rows,
// rings and sums cost no allocator call once a thread has made one call.
// Running out of memory throws std::bad_alloc, as for any vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "core/allocation.h"

namespace vamor {

template <typename T>
struct ScratchAllocator {
  using value_type = T;
  // Kept blocks are aligned for 8 bytes on every target.
  static_assert(alignof(T) <= 8, "scratch elements need at most 8-byte alignment");

  ScratchAllocator() = default;
  template <typename U>
  ScratchAllocator(const ScratchAllocator<U>&) noexcept {}

  T* allocate(size_t count) {
    if (count > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* block = TakeBlock(count * sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, size_t) noexcept { GiveBlock(block); }
};

template <typename T, typename U>
bool operator==(const ScratchAllocator<T>&, const ScratchAllocator<U>&) {
  return true;
}
template <typename T, typename U>
bool operator!=(const ScratchAllocator<T>&, const ScratchAllocator<U>&) {
  return false;
}

template <typename T>
using ScratchVector = std::vector<T, ScratchAllocator<T>>;

}  // namespace vamor
