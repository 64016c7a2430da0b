// The one place where the library takes raw memory for rasters and stage
// scratch. It goes through operator new, like every other allocation of the
// library, so a test that replaces operator new can make any allocation fail.
//
// A block that is given back stays with the thread that gave it back, within
// bounds (below), and the next request of that
// thread that fits in it takes it again. A stream of calls on one thread thus
// neither calls the allocator for every raster and buffer nor has the system
// map and fault in fresh pages for every call (large blocks that go back to
// the allocator are returned to the system at once). What a thread keeps is
// released when the thread ends (in the Windows DLL, on its thread detach
// and process detach), or on ReleaseKeptBlocks.
#pragma once

#include <cstddef>

namespace vamor {

// A thread keeps at most kKeptBlocks blocks, and at most kKeptBytes bytes or,
// when more, as many as its last call (or the one under way) had out at
// once: the call ends when its last block comes back. A stream of calls on
// images of one size, however large, thus takes all it needs again, and a
// call on a smaller image gives back what it did not use when it ends.
constexpr int kKeptBlocks = 64;
constexpr size_t kKeptBytes = size_t{8} << 20;

// A block of at least `bytes` bytes, aligned for any type of 8 bytes or
// less: one that this thread gave back when it fits, else a new one. nullptr
// when memory runs out (a new block that cannot be had is tried once more
// after the blocks this thread keeps are released).
void* TakeBlock(size_t bytes);
// Gives back a block from TakeBlock (nullptr: nothing happens).
void GiveBlock(void* block);

// Under AddressSanitizer, bytes that no caller may touch (a kept block, the
// gap after each raster row) are marked so that a touch is reported, as it
// would be past a block of their own; in other builds these do nothing.
void MarkUnusable(const void* begin, size_t bytes);
void MarkUsable(const void* begin, size_t bytes);
// The least gap after each raster row: rows share one block, so under
// AddressSanitizer a row keeps a marked gap before the next one.
size_t RowGapBytes();

// Releases every block this thread keeps.
void ReleaseKeptBlocks();
// For the library's unload: releases this thread's blocks, and no thread
// keeps or releases blocks through the library's code after it.
void ReleaseAtUnload();
// The number of blocks this thread keeps and, in *bytes, their usable size.
int KeptBlocks(size_t* bytes);
// The most bytes this thread may keep now.
size_t KeptBytesBound();

}  // namespace vamor
