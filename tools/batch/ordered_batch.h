// Scores the inputs of a stream on several threads and hands the rows back
// in input order, each as soon as every earlier one is done. Only a bounded
// window of inputs is held at a time, so memory does not grow with the
// length of the list, and a list still being written is scored as it comes.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "batch/batch_inputs.h"
#include "batch/batch_report.h"

namespace vamor_tool {

// What one worker thread uses to score its inputs, one at a time. An input
// that already carries an error (BatchInput::error) becomes its error row
// without a scorer.
class RowScorer {
 public:
  virtual ~RowScorer() = default;
  virtual ScoreRow Score(const BatchInput& input) = 0;
};

struct BatchCounts {
  size_t read = 0;      // inputs taken from the stream so far
  size_t finished = 0;  // rows scored so far
  bool allRead = false;
};

struct OrderedBatchHooks {
  // One scorer per worker, made on that worker's thread.
  std::function<std::unique_ptr<RowScorer>()> makeScorer;
  // Called once before the first row, with the inputs read so far; when
  // `fullWindowFirst` is set these are the whole first window (or every
  // input, when there are fewer), so the caller can size a table by them.
  std::function<void(const std::vector<std::string>& firstPaths)> start;
  bool fullWindowFirst = false;
  // Each row in input order, on the calling thread; false stops the batch
  // (the output is gone).
  std::function<bool(ScoreRow&& row)> deliver;
  // After the rows that were ready together have been delivered, so that
  // they leave at once; false stops the batch like a failed delivery.
  std::function<bool()> flush;
  // About ten times a second on the calling thread, while rows are pending.
  std::function<void(const BatchCounts& counts)> progress;
};

// Runs the batch on `workers` threads with at most `window` inputs between
// the last row delivered and the last input read. When `stop` is set no
// further input is read or started; the files being scored finish, and
// every row that is done is delivered before the call returns. False when a
// delivery failed. With no workers the calling thread reads and scores one
// input after the other (no thread is started: for one image that is most
// of the time of a short run).
bool RunOrderedBatch(InputStream* inputs, size_t workers, size_t window,
                     const std::atomic<bool>& stop, const OrderedBatchHooks& hooks);

}  // namespace vamor_tool
