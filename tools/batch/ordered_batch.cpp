#include "batch/ordered_batch.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace vamor_tool {
namespace {

struct Slot {
  BatchInput input;
  ScoreRow row;
  bool done = false;
};

// The window: inputs read and not yet delivered, oldest first. Workers take
// them in input order, so the rows done always include a prefix of the
// window once the files in progress finish.
struct Window {
  std::mutex lock;
  std::condition_variable workReady;  // for workers: an input to take, or the end
  std::condition_variable roomReady;  // for the reader: space in the window
  std::condition_variable rowReady;   // for the caller: a row done
  std::deque<Slot> slots;
  size_t base = 0;      // input index of slots.front()
  size_t nextTake = 0;  // input index of the next input a worker takes
  size_t busy = 0;      // workers scoring now
  BatchCounts counts;
  bool halt = false;              // start nothing more
  std::atomic<bool> quit{false};  // stop reading input
};

ScoreRow ScoreGuarded(RowScorer* scorer, const BatchInput& input) {
  try {
    if (scorer != nullptr) return scorer->Score(input);
  } catch (const std::bad_alloc&) {
  }
  ScoreRow row;
  row.file = input.path;
  row.error = "out of memory";
  return row;
}

// Moves the next input to take past the rows already done, which the
// reader makes itself for inputs that carry their error.
void SkipDone(Window* w) {
  if (w->nextTake < w->base) w->nextTake = w->base;
  while (w->nextTake < w->base + w->slots.size() && w->slots[w->nextTake - w->base].done) {
    ++w->nextTake;
  }
}

// Inputs at hand (a folder's files) go into the window in runs of up to
// this many, under one taking of the lock and with one wake-up of the
// workers: one by one, the first window of a large folder would wake the
// workers waiting for their first image one at a time, each to queue for the
// lock that the reader keeps taking.
constexpr size_t kReadRun = 64;

void ReadInputs(InputStream* inputs, size_t capacity, Window* w) {
  std::vector<BatchInput> run;
  BatchInput input;
  bool halted = false;
  while (!halted && inputs->Next(&input, w->quit)) {
    run.clear();
    run.push_back(std::move(input));
    while (run.size() < kReadRun && inputs->HasReady() && inputs->Next(&input, w->quit)) {
      run.push_back(std::move(input));
    }
    std::unique_lock<std::mutex> hold(w->lock);
    size_t toScore = 0;
    for (BatchInput& in : run) {
      // A full window waits until half of it is delivered, so that the
      // reader wakes once for many rows, not once for each.
      if (w->slots.size() >= capacity) {
        if (toScore > 0) w->workReady.notify_all();
        toScore = 0;
        w->roomReady.wait(hold, [&] { return w->slots.size() <= capacity / 2 || w->halt; });
      }
      if (w->halt) {
        halted = true;
        break;
      }
      ++w->counts.read;
      if (!in.error.empty()) {
        // Nothing to score (a missing path, say): the row is made here, so a
        // long list of such inputs does not pass each one through a worker.
        ScoreRow row;
        row.file = in.path;
        row.error = in.error;
        w->slots.push_back({std::move(in), std::move(row), true});
        ++w->counts.finished;
        SkipDone(w);
        if (w->slots.size() == 1) w->rowReady.notify_one();
        continue;
      }
      w->slots.push_back({std::move(in), ScoreRow{}, false});
      ++toScore;
    }
    if (toScore == 1) w->workReady.notify_one();
    if (toScore > 1) w->workReady.notify_all();
  }
  std::lock_guard<std::mutex> hold(w->lock);
  w->counts.allRead = true;
  w->workReady.notify_all();
  w->rowReady.notify_all();
}

void Work(const OrderedBatchHooks* hooks, Window* w) {
  std::unique_ptr<RowScorer> scorer;
  try {
    scorer = hooks->makeScorer();
  } catch (const std::bad_alloc&) {
  }
  std::unique_lock<std::mutex> hold(w->lock);
  for (;;) {
    w->workReady.wait(hold, [&] {
      SkipDone(w);
      return w->halt || w->nextTake < w->base + w->slots.size() || w->counts.allRead;
    });
    if (w->halt || w->nextTake >= w->base + w->slots.size()) return;
    const size_t index = w->nextTake++;
    // A copy: the caller may still read the path to size its table.
    const BatchInput input = w->slots[index - w->base].input;
    ++w->busy;
    hold.unlock();
    ScoreRow row = ScoreGuarded(scorer.get(), input);
    hold.lock();
    --w->busy;
    Slot& slot = w->slots[index - w->base];
    slot.row = std::move(row);
    slot.done = true;
    ++w->counts.finished;
    // Only the oldest row can be delivered; the others wait for it.
    if (index == w->base) w->rowReady.notify_one();
  }
}

// Without threads (none asked for, or the system gave none): one input
// after the other. The first input's name is known before the output starts.
bool RunInline(InputStream* inputs, const std::atomic<bool>& stop, const OrderedBatchHooks& hooks) {
  std::unique_ptr<RowScorer> scorer = hooks.makeScorer();
  BatchInput input;
  bool more = inputs->Next(&input, stop);
  hooks.start(more ? std::vector<std::string>{input.path} : std::vector<std::string>{});
  for (; more; more = inputs->Next(&input, stop)) {
    if (!hooks.deliver(ScoreGuarded(scorer.get(), input)) || !hooks.flush()) return false;
  }
  return true;
}

}  // namespace

bool RunOrderedBatch(InputStream* inputs, size_t workers, size_t window,
                     const std::atomic<bool>& stop, const OrderedBatchHooks& hooks) {
  if (workers == 0) return RunInline(inputs, stop, hooks);
  Window w;
  std::vector<std::thread> threads;
  try {
    threads.emplace_back(ReadInputs, inputs, window, &w);
    for (size_t i = 0; i < workers; ++i) threads.emplace_back(Work, &hooks, &w);
  } catch (const std::system_error&) {
    if (threads.size() < 2) {
      {
        std::lock_guard<std::mutex> hold(w.lock);
        w.halt = true;
        w.quit = true;
        w.roomReady.notify_all();
      }
      for (std::thread& t : threads) t.join();
      return RunInline(inputs, stop, hooks);
    }
  }

  bool started = false, delivered = true;
  std::vector<ScoreRow> ready;
  std::unique_lock<std::mutex> hold(w.lock);
  for (;;) {
    // Before a table's first window is in, a finished row is no reason to
    // wake: the loop would go round holding the lock the reader needs to
    // add the rest of the window.
    const bool awaitingWindow = !started && hooks.fullWindowFirst;
    w.rowReady.wait_for(hold, std::chrono::milliseconds(100), [&] {
      if (!awaitingWindow && !w.slots.empty() && w.slots.front().done) return true;
      if (w.halt) return w.busy == 0;
      if (stop) return true;
      if (w.counts.allRead && w.slots.empty()) return true;
      return awaitingWindow && (w.slots.size() >= window || w.counts.allRead);
    });
    if (stop && !w.halt) {
      w.halt = true;
      w.quit = true;
      w.workReady.notify_all();
      w.roomReady.notify_all();
    }
    if (!started) {
      const bool windowFull = w.slots.size() >= window || w.counts.allRead || w.halt;
      if (hooks.fullWindowFirst && !windowFull) continue;
      std::vector<std::string> paths;
      for (const Slot& s : w.slots) paths.push_back(s.done ? s.row.file : s.input.path);
      hold.unlock();
      hooks.start(paths);
      hold.lock();
      started = true;
    }
    while (!w.slots.empty() && w.slots.front().done) {
      ready.push_back(std::move(w.slots.front().row));
      w.slots.pop_front();
      ++w.base;
    }
    if (!ready.empty() && w.slots.size() <= window / 2) w.roomReady.notify_one();
    const BatchCounts counts = w.counts;
    const bool finished = (w.counts.allRead && w.slots.empty()) ||
                          (w.halt && w.busy == 0 && (w.slots.empty() || !w.slots.front().done));
    hold.unlock();
    for (ScoreRow& row : ready) {
      if (delivered && !hooks.deliver(std::move(row))) delivered = false;
    }
    if (!ready.empty() && delivered && !hooks.flush()) delivered = false;
    ready.clear();
    if (!finished && delivered && hooks.progress) hooks.progress(counts);
    hold.lock();
    if (!delivered && !w.halt) {
      w.halt = true;
      w.quit = true;
      w.workReady.notify_all();
      w.roomReady.notify_all();
    }
    if (finished || (!delivered && w.busy == 0)) break;
  }
  w.halt = true;
  w.quit = true;
  w.workReady.notify_all();
  w.roomReady.notify_all();
  hold.unlock();
  for (std::thread& t : threads) t.join();
  return delivered;
}

}  // namespace vamor_tool
