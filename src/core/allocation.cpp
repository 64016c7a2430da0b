#include "core/allocation.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace vamor {
namespace {

// In front of every block: its usable size. Sixteen bytes keep the usable
// part as aligned as the allocator's own blocks.
constexpr size_t kHeaderBytes = 16;

// A kept block is taken only by a request that needs at least half of it, so
// that small buffers do not hold on to the large blocks that the next large
// raster would take.
bool FitsWell(size_t capacity, size_t bytes) {
  return capacity >= bytes && capacity - bytes <= bytes + 64;
}

size_t CapacityOf(const void* block) {
  size_t capacity = 0;
  std::memcpy(&capacity, static_cast<const unsigned char*>(block) - kHeaderBytes, sizeof capacity);
  return capacity;
}

void* NewBlock(size_t bytes) {
  if (bytes > SIZE_MAX - kHeaderBytes) return nullptr;
  auto* raw = static_cast<unsigned char*>(::operator new(kHeaderBytes + bytes, std::nothrow));
  if (raw == nullptr) return nullptr;
  std::memcpy(raw, &bytes, sizeof bytes);
  return raw + kHeaderBytes;
}

void DeleteBlock(void* block) {
  ::operator delete(static_cast<unsigned char*>(block) - kHeaderBytes);
}

// This thread's kept blocks. Trivially constructed and destroyed, so that
// reaching it needs no initialisation check; ThreadEnd below empties it.
struct KeptSet {
  void* blocks[kKeptBlocks];
  int count;
  size_t bytes;
  bool ended;  // the thread is ending: nothing more is kept
};
thread_local KeptSet tKept;

#if !defined(_WIN32)
// Destroyed when the thread ends, once the thread has kept a block. (On
// Windows the DLL's thread detach releases the blocks instead: a destructor
// registered for a thread would keep the DLL from being unloaded.)
struct ThreadEnd {
  ~ThreadEnd() {
    ReleaseKeptBlocks();
    tKept.ended = true;
  }
};
#endif

void* Unkeep(KeptSet* kept, int index) {
  void* block = kept->blocks[index];
  kept->bytes -= CapacityOf(block);
  kept->blocks[index] = kept->blocks[--kept->count];
  return block;
}

}  // namespace

void* TakeBlock(size_t bytes) {
  KeptSet& kept = tKept;
  int best = -1;
  for (int i = 0; i < kept.count; ++i) {
    const size_t capacity = CapacityOf(kept.blocks[i]);
    if (FitsWell(capacity, bytes) && (best < 0 || capacity < CapacityOf(kept.blocks[best]))) {
      best = i;
    }
  }
  if (best >= 0) return Unkeep(&kept, best);
  void* block = NewBlock(bytes);
  if (block == nullptr && kept.count > 0) {
    ReleaseKeptBlocks();
    block = NewBlock(bytes);
  }
  return block;
}

void* TakeZeroedBlock(size_t bytes) {
  void* block = TakeBlock(bytes);
  if (block != nullptr) std::memset(block, 0, bytes);
  return block;
}

void GiveBlock(void* block) {
  if (block == nullptr) return;
  KeptSet& kept = tKept;
  const size_t capacity = CapacityOf(block);
  if (kept.ended || capacity > kKeptBytes) {
    DeleteBlock(block);
    return;
  }
#if !defined(_WIN32)
  static thread_local ThreadEnd threadEnd;
  (void)threadEnd;
#endif
  // Room is made by releasing the smallest kept blocks first: the large
  // ones are the dear ones to take anew.
  while (kept.count == kKeptBlocks || kept.bytes + capacity > kKeptBytes) {
    int smallest = 0;
    for (int i = 1; i < kept.count; ++i) {
      if (CapacityOf(kept.blocks[i]) < CapacityOf(kept.blocks[smallest])) smallest = i;
    }
    if (CapacityOf(kept.blocks[smallest]) >= capacity) {
      DeleteBlock(block);
      return;
    }
    DeleteBlock(Unkeep(&kept, smallest));
  }
  kept.blocks[kept.count++] = block;
  kept.bytes += capacity;
}

void ReleaseKeptBlocks() {
  KeptSet& kept = tKept;
  while (kept.count > 0) DeleteBlock(Unkeep(&kept, kept.count - 1));
}

int KeptBlocks(size_t* bytes) {
  if (bytes != nullptr) *bytes = tKept.bytes;
  return tKept.count;
}

}  // namespace vamor
