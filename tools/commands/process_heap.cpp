#include "commands/process_heap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__GLIBC__) && defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace vamor_tool {

void KeepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

void BackHeapWithLargePages() {
#if defined(__GLIBC__) && defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  // A large page can only back a 2 MiB range of which no page is in use
  // yet, so nothing may be written there before the advice. One allocation,
  // ending just below the first boundary past the heap's present end, grows
  // the heap by the top pad; it is held for the life of the process and
  // never written, so it costs address space, not memory, and the
  // allocations after it start on the boundary.
  static void* spacer = nullptr;
  if (spacer != nullptr) return;
  const uintptr_t heapEnd = reinterpret_cast<uintptr_t>(sbrk(0));
  uintptr_t first = (heapEnd + kLargePage - 1) & ~(kLargePage - 1);
  // Large enough to need more than the free top the heap has now.
  if (first - heapEnd < kLargePage / 8) first += kLargePage;
  spacer = std::malloc(first - heapEnd - 64);
  const uintptr_t grown = reinterpret_cast<uintptr_t>(sbrk(0));
  const uintptr_t last = grown & ~(kLargePage - 1);
  // The heap did not grow as expected (the allocation came from elsewhere,
  // as under a checking allocator): leave it as it is.
  if (spacer == nullptr || reinterpret_cast<uintptr_t>(spacer) >= first || last <= first) {
    std::free(spacer);
    spacer = nullptr;
    return;
  }
  madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

void ReturnFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace vamor_tool
