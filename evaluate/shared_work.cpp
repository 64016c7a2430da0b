/*
 * Runs one worker loop on the calling thread and a pool, with an atomic counter handing each item
 * to a single worker.
 */
#include "shared_work.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace vamor_evaluate {

void ShareOut(size_t count, unsigned threads, const std::function<void(size_t item)>& body) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first;
  std::mutex guard;
  auto work = [&] {
    try {
      for (size_t item; !failed && (item = next.fetch_add(1)) < count;) body(item);
    } catch (...) {
      std::lock_guard<std::mutex> lock(guard);
      if (!first) first = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> pool;
  // The caller works too, so it is taken off: 8 threads and 3 items start 2, no items start none.
  const size_t extra = std::min<size_t>(std::max(1u, threads), count) - (count > 0 ? 1 : 0);
  try {
    pool.reserve(extra);
    for (size_t t = 0; t < extra; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads than asked: the ones running take the rest.
  } catch (const std::bad_alloc&) {
  }
  work();
  // The joins must come before the return and the check of first: workers use these locals by
  // reference, and first is read without the lock.
  for (std::thread& t : pool) t.join();
  if (first) std::rethrow_exception(first);
}

}  // namespace vamor_evaluate
