// The files a batch scores, produced one at a time in order: the paths of
// the command line, then the lines of each list file, with directories
// expanded to the image files below them. A list on standard input or a
// pipe is scored while it is still being written.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace vamor_tool {

struct BatchInput {
  std::string path;
  // Why the path gave no file to score (missing path, directory without
  // images, unreadable directory, bad list line); empty for a file to score.
  std::string error;
  int dpi = 0;  // a resolution given beside the path in a list, 0 when none
};

struct WalkOptions {
  bool recursive = true;  // false: the files of a given directory only
};

// Splits one list line: "path" or "path<TAB>dpi". A line ending in a
// carriage return (a list written on Windows) loses it, unless a file by the
// exact name exists; when both names exist the input says the line is
// ambiguous. Blank lines give false.
bool ParseListLine(std::string line, BatchInput* input);

// Natural order of names: runs of digits compare by their value, so "a2"
// comes before "a10"; names equal so compare byte by byte.
bool NaturalLess(const std::string& a, const std::string& b);

class InputStream {
 public:
  // `lists` are read after `paths`, in order; "-" is standard input.
  InputStream(std::vector<std::string> paths, std::vector<std::string> lists, WalkOptions options);
  ~InputStream();
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Opens every list file first, so that a missing one is a usage error
  // found before any work; false with *error naming it.
  bool OpenLists(std::string* error);

  // The next input; false at the end, or once `stop` is set (checked at
  // least every 100 ms while a list waits for more lines).
  bool Next(BatchInput* input, const std::atomic<bool>& stop);
  // Whether Next has an input at hand: one that a path or list line already
  // stood for (the rest of a folder's files), so that it neither walks a
  // folder nor waits for a list.
  bool HasReady() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Every input of the paths (no lists), for callers that want them at once.
std::vector<BatchInput> ExpandInputs(const std::vector<std::string>& paths,
                                     WalkOptions options = {});

}  // namespace vamor_tool
