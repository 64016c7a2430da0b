#include "core/allocation.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <pthread.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#define VAMOR_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VAMOR_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(VAMOR_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#endif

namespace vamor {

#if defined(VAMOR_ADDRESS_SANITIZER)
void MarkUnusable(const void* begin, size_t bytes) {
  ASAN_POISON_MEMORY_REGION(begin, bytes);
}
void MarkUsable(const void* begin, size_t bytes) {
  ASAN_UNPOISON_MEMORY_REGION(begin, bytes);
}
size_t RowGapBytes() {
  return 1;
}
#else
void MarkUnusable(const void*, size_t) {}
void MarkUsable(const void*, size_t) {}
size_t RowGapBytes() {
  return 0;
}
#endif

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
  MarkUsable(block, CapacityOf(block));
  ::operator delete(static_cast<unsigned char*>(block) - kHeaderBytes);
}

// This thread's kept blocks, each with its usable size (held here too, so
// that a search reads no block) and the turn at which it was given back.
// Trivially constructed and destroyed, so that reaching it needs no
// initialisation check; the thread's end empties it (ThreadEndReleases).
struct KeptSet {
  void* blocks[kKeptBlocks];
  size_t capacity[kKeptBlocks];
  uint64_t givenAt[kKeptBlocks];
  uint64_t turn;
  int count;
  size_t bytes;
  // The bytes of the blocks taken and not yet given back; the most of them
  // at once since the thread last had none out (this call), and the same of
  // the call before. A call ends when its last block comes back.
  size_t out;
  size_t peak;
  size_t lastPeak;
  bool ended;        // the thread is ending: nothing more is kept
  bool endReleases;  // the thread's end is known to release the blocks
};
#if defined(_WIN32)
// On Windows the set lives in a slot of the system's own thread storage,
// made on first use and freed when the library unloads. The compiler's
// thread-local storage is not used there: its per-thread memory may already
// be gone when the DLL's thread and process detach run, which is where the
// kept blocks are released.
DWORD Slot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}

// This thread's set; with `make`, made when the thread has none yet
// (nullptr when that fails: the thread then keeps nothing).
KeptSet* ThisThread(bool make) {
  const DWORD slot = Slot();
  if (slot == TLS_OUT_OF_INDEXES) return nullptr;
  auto* kept = static_cast<KeptSet*>(TlsGetValue(slot));
  if (kept == nullptr && make) {
    kept = new (std::nothrow) KeptSet();
    if (kept != nullptr && !TlsSetValue(slot, kept)) {
      delete kept;
      kept = nullptr;
    }
  }
  return kept;
}

// The DLL's thread detach releases the blocks (ReleaseKeptBlocks).
bool ThreadEndReleases(KeptSet*) {
  return true;
}
#else
thread_local KeptSet tKept;

KeptSet* ThisThread(bool) {
  return &tKept;
}

// The thread's end releases its kept blocks through a thread key, made when
// a thread first keeps a block and deleted when the library is unloaded. (A
// C++ thread-local destructor would do the same but would keep the shared
// library loaded for as long as any thread that called it lives; on Windows
// the DLL's thread detach does this instead.)
pthread_once_t gKeyOnce = PTHREAD_ONCE_INIT;
std::atomic<bool> gUnloaded{false};
pthread_key_t gKey;
bool gKeyMade = false;

void ThreadEnds(void*) {
  ReleaseKeptBlocks();
  tKept.ended = true;
}

void MakeKey() {
  gKeyMade = pthread_key_create(&gKey, ThreadEnds) == 0;
}

// Whether the thread's end will release what it keeps: only then may the
// thread keep a block.
bool ThreadEndReleases(KeptSet* kept) {
  if (gUnloaded.load(std::memory_order_relaxed)) return false;
  if (kept->endReleases) return true;
  pthread_once(&gKeyOnce, MakeKey);
  kept->endReleases = gKeyMade && pthread_setspecific(gKey, kept) == 0;
  return kept->endReleases;
}
#endif

// What the thread may keep: kKeptBytes, or as much as the call before or
// this one had out at once, so that the next call like them finds every
// block it needs.
size_t Bound(const KeptSet& kept) {
  const size_t calls = kept.peak > kept.lastPeak ? kept.peak : kept.lastPeak;
  return calls > kKeptBytes ? calls : kKeptBytes;
}

void TakenOut(KeptSet* kept, void* block) {
  kept->out += CapacityOf(block);
  if (kept->out > kept->peak) kept->peak = kept->out;
}

void* Unkeep(KeptSet* kept, int index) {
  void* block = kept->blocks[index];
  kept->bytes -= kept->capacity[index];
  --kept->count;
  kept->blocks[index] = kept->blocks[kept->count];
  kept->capacity[index] = kept->capacity[kept->count];
  kept->givenAt[index] = kept->givenAt[kept->count];
  return block;
}

int Oldest(const KeptSet& kept) {
  int oldest = 0;
  for (int i = 1; i < kept.count; ++i) {
    if (kept.givenAt[i] < kept.givenAt[oldest]) oldest = i;
  }
  return oldest;
}

// Releases the blocks given back longest ago until at most `bytes` are kept.
void TrimTo(KeptSet* kept, size_t bytes) {
  while (kept->count > 0 && kept->bytes > bytes) DeleteBlock(Unkeep(kept, Oldest(*kept)));
}

}  // namespace

void* TakeBlock(size_t bytes) {
  KeptSet* const set = ThisThread(false);
  if (set == nullptr) return NewBlock(bytes);
  KeptSet& kept = *set;
  // The smallest kept block that fits well; one of the very size ends the
  // search (a stream of like calls asks for the same sizes again).
  int best = -1;
  for (int i = 0; i < kept.count; ++i) {
    const size_t capacity = kept.capacity[i];
    if (FitsWell(capacity, bytes) && (best < 0 || capacity < kept.capacity[best])) {
      best = i;
      if (capacity == bytes) break;
    }
  }
  if (best >= 0) {
    void* block = Unkeep(&kept, best);
    MarkUsable(block, bytes);
    TakenOut(&kept, block);
    return block;
  }
  void* block = NewBlock(bytes);
  if (block != nullptr) {
    TakenOut(&kept, block);
  } else if (kept.count > 0) {
    // On Windows the release takes the set with it: the block is counted in
    // the next one.
    ReleaseKeptBlocks();
    block = NewBlock(bytes);
    KeptSet* const after = ThisThread(false);
    if (block != nullptr && after != nullptr) TakenOut(after, block);
  }
  return block;
}

void GiveBlock(void* block) {
  if (block == nullptr) return;
  KeptSet* const set = ThisThread(true);
  if (set == nullptr) {
    DeleteBlock(block);
    return;
  }
  KeptSet& kept = *set;
  const size_t capacity = CapacityOf(block);
  // A block taken before this thread's set was made (on Windows, where the
  // set goes with ReleaseKeptBlocks) was not counted out.
  kept.out -= capacity < kept.out ? capacity : kept.out;
  if (kept.out == 0) {
    // The call is over: what it had out at once is the bound until the next
    // one ends, which gives back what a smaller call does not use.
    kept.lastPeak = kept.peak;
    kept.peak = 0;
  }
  if (kept.ended || capacity > Bound(kept) || !ThreadEndReleases(&kept)) {
    DeleteBlock(block);
    TrimTo(&kept, Bound(kept));
    return;
  }
  // Room is made by releasing the blocks given back longest ago: those of
  // the calls before, on images of another size, that no call takes now.
  if (kept.count == kKeptBlocks) DeleteBlock(Unkeep(&kept, Oldest(kept)));
  TrimTo(&kept, Bound(kept) - capacity);
  MarkUnusable(block, capacity);
  kept.blocks[kept.count] = block;
  kept.capacity[kept.count] = capacity;
  kept.givenAt[kept.count] = ++kept.turn;
  ++kept.count;
  kept.bytes += capacity;
}

void ReleaseKeptBlocks() {
  KeptSet* const kept = ThisThread(false);
  if (kept == nullptr) return;
  while (kept->count > 0) DeleteBlock(Unkeep(kept, kept->count - 1));
#if defined(_WIN32)
  // The set itself goes too; the thread's next kept block makes a new one.
  TlsSetValue(Slot(), nullptr);
  delete kept;
#endif
}

void ReleaseAtUnload() {
  ReleaseKeptBlocks();
#if !defined(_WIN32)
  // Other threads' kept blocks stay with them: their end can no longer run
  // code of an unloaded library.
  gUnloaded.store(true, std::memory_order_relaxed);
  if (gKeyMade) pthread_key_delete(gKey);
#else
  // Other threads' sets stay with them, as above.
  if (Slot() != TLS_OUT_OF_INDEXES) TlsFree(Slot());
#endif
}

size_t KeptBytesBound() {
  const KeptSet* const kept = ThisThread(false);
  return kept != nullptr ? Bound(*kept) : kKeptBytes;
}

int KeptBlocks(size_t* bytes) {
  const KeptSet* const kept = ThisThread(false);
  if (bytes != nullptr) *bytes = kept != nullptr ? kept->bytes : 0;
  return kept != nullptr ? kept->count : 0;
}

}  // namespace vamor
