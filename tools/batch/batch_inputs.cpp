#include "batch/batch_inputs.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <set>
#include <utility>

#include "commands/extraction_run.h"
#include "image_reader.h"

namespace vamor_tool {
namespace {

bool Exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Reads a list file line by line from its descriptor, waiting at most
// 100 ms at a time so that a stop request is seen while a pipe is idle.
class LineReader {
 public:
  LineReader(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~LineReader() {
    if (owned_) close(fd_);
  }
  // One line without its '\n' (the last one may lack it); false at the end
  // or on stop. A read error ends the list with *error set.
  bool Next(std::string* line, const std::atomic<bool>& stop, std::string* error) {
    for (;;) {
      const size_t newline = buffer_.find('\n', scanned_);
      if (newline != std::string::npos) {
        line->assign(buffer_, 0, newline);
        buffer_.erase(0, newline + 1);
        scanned_ = 0;
        ++number_;
        return true;
      }
      scanned_ = buffer_.size();
      if (ended_) {
        if (buffer_.empty()) return false;
        line->swap(buffer_);
        buffer_.clear();
        scanned_ = 0;
        ++number_;
        return true;
      }
      if (stop) return false;
      pollfd ready{fd_, POLLIN, 0};
      const int r = poll(&ready, 1, 100);
      if (r < 0 && errno != EINTR) ready.revents = POLLIN;  // let read say why
      if (r <= 0 && ready.revents == 0) continue;
      char chunk[65536];
      const ssize_t n = read(fd_, chunk, sizeof chunk);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n < 0) *error = std::strerror(errno);
      if (n <= 0) {
        ended_ = true;
        continue;
      }
      buffer_.append(chunk, static_cast<size_t>(n));
    }
  }

  // The number of the line Next gave last, from 1.
  size_t number() const { return number_; }

 private:
  int fd_;
  bool owned_;
  size_t number_ = 0;
  std::string buffer_;
  size_t scanned_ = 0;
  bool ended_ = false;
};

// A directory's identity, for following links without walking in circles.
using DirId = std::pair<dev_t, ino_t>;

// Collects the image files below `dir` (hidden names skipped). Directories
// reached through links are followed, each directory walked once, so a link
// back to an ancestor ends there. Unreadable directories become inputs with
// an error so that they are reported, not skipped.
void WalkDirectory(const std::string& dir, const WalkOptions& options, std::set<DirId>* walked,
                   std::vector<std::string>* files, std::vector<BatchInput>* problems) {
  struct stat info;
  if (stat(dir.c_str(), &info) != 0) {
    problems->push_back({dir, std::strerror(errno)});
    return;
  }
  if (!walked->insert({info.st_dev, info.st_ino}).second) return;
  DIR* handle = opendir(dir.c_str());
  if (handle == nullptr) {
    problems->push_back({dir, std::string("cannot read directory: ") + std::strerror(errno)});
    return;
  }
  std::vector<std::string> subdirs;
  errno = 0;
  while (dirent* entry = readdir(handle)) {
    const char* name = entry->d_name;
    if (name[0] == '.') continue;  // ".", ".." and hidden files and folders
    // The entry's type, as the directory states it for plain files and
    // folders; links and entries of unstated type are followed by stat. A
    // large folder is listed without one system call per file, which the
    // workers would otherwise wait for before the first image.
    const unsigned char type = entry->d_type;
    if (type == DT_REG && !HasImageExtension(name)) continue;
    const std::string path = (dir.back() == '/' ? dir : dir + "/") + name;
    bool isDir = type == DT_DIR;
    if (type != DT_REG && type != DT_DIR) {
      struct stat target;
      if (stat(path.c_str(), &target) != 0) {
        // A dangling link with an image name is reported; other entries are not ours.
        if (HasImageExtension(name)) problems->push_back({path, std::strerror(errno)});
        errno = 0;
        continue;
      }
      isDir = S_ISDIR(target.st_mode);
    }
    if (isDir) {
      if (options.recursive) subdirs.push_back(path);
    } else if (HasImageExtension(name)) {
      files->push_back(path);
    }
    errno = 0;
  }
  if (errno != 0) {
    problems->push_back({dir, std::string("cannot read directory: ") + std::strerror(errno)});
  }
  closedir(handle);
  // In natural order, whatever order the directory lists them in: a folder
  // reached both directly and through a link is walked, and its files
  // named, under the path that comes first.
  std::sort(subdirs.begin(), subdirs.end(), NaturalLess);
  for (const std::string& sub : subdirs) WalkDirectory(sub, options, walked, files, problems);
}

// The inputs one command-line path or list line stands for.
void Expand(BatchInput given, const WalkOptions& options, std::deque<BatchInput>* out) {
  if (!given.error.empty()) {
    out->push_back(std::move(given));
    return;
  }
  struct stat info;
  if (stat(given.path.c_str(), &info) != 0) {
    given.error = std::strerror(errno);
    out->push_back(std::move(given));
    return;
  }
  if (!S_ISDIR(info.st_mode)) {
    out->push_back(std::move(given));
    return;
  }
  std::vector<std::string> files;
  std::vector<BatchInput> problems;
  std::set<DirId> walked;
  WalkDirectory(given.path, options, &walked, &files, &problems);
  std::sort(files.begin(), files.end(), NaturalLess);
  if (files.empty() && problems.empty()) {
    given.error = std::string(options.recursive ? "no image files in directory"
                                                : "no image files in directory (not recursive)") +
                  " (" + ImageExtensionList() + ")";
    out->push_back(std::move(given));
  }
  for (std::string& f : files) out->push_back({std::move(f), "", given.dpi});
  for (BatchInput& p : problems) out->push_back(std::move(p));
}

}  // namespace

bool ParseListLine(std::string line, BatchInput* input) {
  *input = BatchInput{};
  if (!line.empty() && line.back() == '\r') {
    std::string stripped = line.substr(0, line.size() - 1);
    const std::string withoutDpi = stripped.substr(0, stripped.rfind('\t'));
    if (!Exists(line)) {
      line = std::move(stripped);
    } else if (Exists(withoutDpi)) {
      input->path = line;
      input->error =
          "ambiguous list line: both the name with its final carriage return and "
          "the name without it exist";
      return true;
    }
  }
  if (line.empty()) return false;
  const size_t tab = line.rfind('\t');
  if (tab != std::string::npos && !Exists(line)) {
    input->path = line.substr(0, tab);
    const std::string dpi = line.substr(tab + 1);
    if (!ParseInt(dpi.c_str(), &input->dpi) || input->dpi <= 0) {
      input->dpi = 0;
      input->error = "bad resolution '" + dpi + "' after the tab in the list (want dpi)";
    }
    return true;
  }
  input->path = std::move(line);
  return true;
}

bool NaturalLess(const std::string& a, const std::string& b) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The bytes both names share from the start compare equal, digit runs
  // included, except a run that the first difference falls into: start
  // there, at the beginning of that run. Names in one folder share the
  // folder's path and often a long prefix, and sorting a large folder
  // would otherwise spend most of its time walking them.
  const size_t shared = std::min(a.size(), b.size());
  size_t i = static_cast<size_t>(
      std::mismatch(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shared), b.begin()).first -
      a.begin());
  while (i > 0 && digit(a[i - 1])) --i;
  size_t j = i;
  while (i < a.size() && j < b.size()) {
    if (digit(a[i]) && digit(b[j])) {
      size_t ie = i, je = j;
      while (ie < a.size() && digit(a[ie])) ++ie;
      while (je < b.size() && digit(b[je])) ++je;
      // Compare the runs by value: without leading zeros, the longer is larger.
      size_t is = i, js = j;
      while (is + 1 < ie && a[is] == '0') ++is;
      while (js + 1 < je && b[js] == '0') ++js;
      if (ie - is != je - js) return ie - is < je - js;
      const int c = a.compare(is, ie - is, b, js, je - js);
      if (c != 0) return c < 0;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;
}

struct InputStream::State {
  std::vector<std::string> paths;
  std::vector<std::string> lists;
  WalkOptions options;
  size_t nextPath = 0;
  size_t nextList = 0;
  std::vector<std::unique_ptr<LineReader>> readers;
  std::deque<BatchInput> pending;  // what the last path or line stood for
};

InputStream::InputStream(std::vector<std::string> paths, std::vector<std::string> lists,
                         WalkOptions options)
    : state_(new State) {
  state_->paths = std::move(paths);
  state_->lists = std::move(lists);
  state_->options = options;
}

InputStream::~InputStream() = default;

bool InputStream::OpenLists(std::string* error) {
  for (const std::string& list : state_->lists) {
    if (list == "-") {
      state_->readers.emplace_back(new LineReader(STDIN_FILENO, false));
      continue;
    }
    const int fd = open(list.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
      close(fd);
      *error = list + ": is a directory";
      return false;
    }
    if (fd < 0) {
      *error = list + ": " + std::strerror(errno);
      return false;
    }
    state_->readers.emplace_back(new LineReader(fd, true));
  }
  return true;
}

bool InputStream::Next(BatchInput* input, const std::atomic<bool>& stop) {
  State& s = *state_;
  while (s.pending.empty()) {
    if (stop) return false;
    if (s.nextPath < s.paths.size()) {
      Expand({s.paths[s.nextPath++], "", 0}, s.options, &s.pending);
      continue;
    }
    if (s.nextList >= s.readers.size()) return false;
    std::string line, error;
    if (!s.readers[s.nextList]->Next(&line, stop, &error)) {
      if (!error.empty()) {
        s.pending.push_back({s.lists[s.nextList], "cannot read list: " + error, 0});
      }
      ++s.nextList;
      continue;
    }
    // A problem of a line names where it is: "line 7 of scans.txt: ...".
    const std::string& list = s.lists[s.nextList];
    const std::string where = "line " + std::to_string(s.readers[s.nextList]->number()) + " of " +
                              (list == "-" ? std::string("standard input") : list) + ": ";
    BatchInput given;
    const size_t nul = line.find('\0');
    if (nul != std::string::npos) {
      // No file name holds a NUL byte: the line is an error, reported under
      // the name before it, never scored as that name.
      given.path = line.substr(0, nul);
      given.error = where + "holds a NUL byte, which no file name can";
      s.pending.push_back(std::move(given));
      continue;
    }
    if (ParseListLine(std::move(line), &given)) {
      if (!given.error.empty()) given.error = where + given.error;
      Expand(std::move(given), s.options, &s.pending);
    }
  }
  *input = std::move(s.pending.front());
  s.pending.pop_front();
  return true;
}

bool InputStream::HasReady() const {
  return !state_->pending.empty();
}

std::vector<BatchInput> ExpandInputs(const std::vector<std::string>& paths, WalkOptions options) {
  InputStream stream(paths, {}, options);
  std::vector<BatchInput> inputs;
  std::atomic<bool> never{false};
  BatchInput input;
  while (stream.Next(&input, never)) inputs.push_back(std::move(input));
  return inputs;
}

}  // namespace vamor_tool
