// Work shared out to threads: items taken one at a time from a counter, so
// that items of unequal cost balance out. What an item computes must not
// depend on the thread that runs it.
#pragma once

#include <cstddef>
#include <functional>

namespace vamor_evaluate {

// Runs body(item) for every item of [0, count) on up to `threads` threads
// (the calling thread among them). The first exception an item throws
// (std::bad_alloc, say) stops the others from taking more and is thrown
// again here once every thread has ended; a thread that cannot be started
// leaves its share to those that run.
void ShareOut(size_t count, unsigned threads, const std::function<void(size_t item)>& body);

}  // namespace vamor_evaluate
