// How the tool's process takes memory from the system. The library leaves
// this to the program; the tool sets it once, before any image is read.
#pragma once

namespace vamor_tool {

// Keeps freed memory in the process: every image allocates and frees rasters
// of about the same sizes, and by default the allocator hands much of that
// back to the system after each image and takes it again for the next, page
// by page, in every worker.
void KeepFreedMemory();

// For a command that works through one image on the calling thread: backs
// the main heap, from here on, with 2 MiB pages where the system offers them.
// One image's rasters then cost a few page faults instead of one for every
// 4 KiB touched. Call after KeepFreedMemory(), which grows the heap in steps
// large enough for this. Does nothing where it cannot apply.
void BackHeapWithLargePages();

// Hands the free memory of every arena of the allocator back to the system.
// After a large image, what its extraction freed would otherwise stay with
// the arena of the thread that freed it, one arena per worker.
void ReturnFreedMemory();

}  // namespace vamor_tool
