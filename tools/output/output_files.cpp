#include "output/output_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace vamor_tool {
namespace {

// The temporaries being written, for the signal handler to remove. A slot
// is free (0), being filled (1) or names a live temporary (2); the handler
// reads only slots in state 2, with unlinkat, which is safe in a handler.
struct TemporarySlot {
  std::atomic<int> state{0};
  int folder = 0;  // all zero: the table takes no room in the binary
  char name[NAME_MAX + 1] = {};
};
// One per worker of the largest batch, and a few besides. A write that
// finds none free still works; only its removal on a signal is lost.
constexpr size_t kTemporarySlots = 1100;
TemporarySlot temporaries[kTemporarySlots];

TemporarySlot* HoldTemporary(int folder, const std::string& name) {
  if (name.size() > NAME_MAX) return nullptr;
  for (TemporarySlot& slot : temporaries) {
    int free = 0;
    if (!slot.state.compare_exchange_strong(free, 1)) continue;
    slot.folder = folder;
    std::memcpy(slot.name, name.c_str(), name.size() + 1);
    slot.state.store(2, std::memory_order_release);
    return &slot;
  }
  return nullptr;
}

void ReleaseTemporary(TemporarySlot* slot) {
  if (slot != nullptr) slot->state.store(0, std::memory_order_release);
}

void RemoveTemporaries() {
  for (TemporarySlot& slot : temporaries) {
    if (slot.state.load(std::memory_order_acquire) == 2) unlinkat(slot.folder, slot.name, 0);
  }
}

// The interrupt handler is installed while any RunOutputs or
// StopOnInterrupt lives; `stopFirst` counts the StopOnInterrupt objects.
std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;
int handlerUsers = 0;
std::atomic<int> stopFirst{0};
struct sigaction savedInt {
}, savedTerm{}, savedPipe{};

void OnInterrupt(int signal) {
  if (stopFirst > 0 && stopSignal == 0) {
    stopSignal = signal;
    stopRequested = true;
    return;
  }
  RemoveTemporaries();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void UseHandler() {
  if (handlerUsers++ > 0) return;
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &savedInt);
  sigaction(SIGTERM, &action, &savedTerm);
}

void LeaveHandler() {
  if (--handlerUsers > 0) return;
  sigaction(SIGINT, &savedInt, nullptr);
  sigaction(SIGTERM, &savedTerm, nullptr);
}

std::string Cause(int error) {
  return std::strerror(error != 0 ? error : EIO);
}

// A name for a temporary beside `leaf` that nobody else picks.
std::string TemporaryName(const std::string& leaf) {
  static std::atomic<unsigned long> counter{0};
  unsigned long mix = (counter.fetch_add(1) + 1) * 0x9e3779b97f4a7c15ul ^
                      static_cast<unsigned long>(getpid()) << 20 ^
                      static_cast<unsigned long>(std::time(nullptr));
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string suffix(6, 'x');
  for (char& c : suffix) {
    c = kLetters[mix % 62];
    mix /= 62;
  }
  // Long names are cut (whole bytes of UTF-8 or not: the name is ours).
  return leaf.substr(0, NAME_MAX - 15) + ".partial-" + suffix;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string LeafOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

bool OutputSink::Write(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (error_ == 0 && size > 0) {
    const ssize_t n = ::write(fd_, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : EIO;
      break;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return error_ == 0;
}

std::string OutputSink::cause() const {
  return error_ == 0 ? std::string() : Cause(error_);
}

struct RunOutputs::Folder {
  int fd = -1;
  std::string path;
  bool created = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

RunOutputs::RunOutputs() {
  UseHandler();
}

RunOutputs::~RunOutputs() {
  for (const auto& folder : folders_) {
    close(folder->fd);
    // A folder this run made and left empty (every output refused or
    // failed) goes again.
    if (folder->created) rmdir(folder->path.c_str());
  }
  LeaveHandler();
}

void RunOutputs::AddInput(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) == 0) inputs_.insert({{info.st_dev, info.st_ino}, path});
}

bool RunOutputs::Refused(const struct stat& info, std::string* error) const {
  const auto input = inputs_.find({info.st_dev, info.st_ino});
  if (input != inputs_.end()) {
    *error = "is the same file as the input " + input->second + "; refusing to write over it";
    return true;
  }
  if (S_ISDIR(info.st_mode)) {
    *error = "is a directory";
    return true;
  }
  return false;
}

int RunOutputs::AddFolder(int fd, const std::string& path, bool created) {
  struct stat info;
  fstat(fd, &info);
  std::unique_ptr<Folder> folder(new Folder);
  folder->fd = fd;
  folder->path = path;
  folder->created = created;
  folder->dev = info.st_dev;
  folder->ino = info.st_ino;
  folders_.push_back(std::move(folder));
  return static_cast<int>(folders_.size() - 1);
}

bool RunOutputs::ClaimFile(const std::string& path, const std::string& what, OutputFile* file,
                           std::string* error) {
  *file = OutputFile{};
  file->path = path;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (Refused(info, error)) return false;
    if (!S_ISREG(info.st_mode)) {
      // A device, a FIFO or /dev/stdout takes the bytes as they come.
      file->inPlace = true;
      return true;
    }
  }
  // A link names the file to replace; the link itself stays. A dangling
  // one is replaced by the file.
  std::string target = path;
  char resolved[PATH_MAX];
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
      realpath(path.c_str(), resolved) != nullptr) {
    target = resolved;
  }
  const std::string leaf = LeafOf(target);
  const std::string folderPath = FolderOf(target);
  if (leaf.empty()) {
    *error = "names a folder, not a file";
    return false;
  }
  const int fd = open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = errno == ENOTDIR ? folderPath + " is not a folder"
                              : "folder " + folderPath + ": " + Cause(errno);
    return false;
  }
  return ClaimAt(AddFolder(fd, folderPath, false), leaf, path, what, true, file, error);
}

bool RunOutputs::OpenFolder(const std::string& path, OutputFolder* folder, std::string* error) {
  bool created = false;
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (mkdir(path.c_str(), 0777) != 0) {
      *error = "cannot create the folder: " + Cause(errno);
      return false;
    }
    created = true;
    fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
  if (fd < 0) {
    *error = errno == ENOTDIR ? "not a folder" : Cause(errno);
    return false;
  }
  folder->path = path;
  folder->index = AddFolder(fd, path, created);
  return true;
}

bool RunOutputs::ClaimInFolder(const OutputFolder& folder, const std::string& name,
                               const std::string& what, OutputFile* file, std::string* error) {
  const std::string& dir = folder.path;
  return ClaimAt(folder.index, name, (dir.empty() || dir.back() == '/' ? dir : dir + "/") + name,
                 what, false, file, error);
}

bool RunOutputs::ClaimAt(int folder, const std::string& leaf, const std::string& path,
                         const std::string& what, bool followLink, OutputFile* file,
                         std::string* error) {
  *file = OutputFile{};
  file->path = path;
  file->folder = folder;
  file->leaf = leaf;
  file->named = followLink;
  const Folder& f = *folders_[static_cast<size_t>(folder)];
  const auto key = std::make_tuple(f.dev, f.ino, leaf);
  const auto claimed = claims_.find(key);
  if (claimed != claims_.end()) {
    *error = "is also " + claimed->second + "; refusing to write one file twice";
    return false;
  }
  if (!Replaceable(*file, error)) return false;
  claims_.emplace(key, what);
  return true;
}

bool RunOutputs::Replaceable(const OutputFile& file, std::string* error) const {
  const int fd = folders_[static_cast<size_t>(file.folder)]->fd;
  struct stat info;
  if (fstatat(fd, file.leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return true;
    *error = Cause(errno);
    return false;
  }
  if (S_ISLNK(info.st_mode)) {
    // Only a dangling link the user named reaches here: it is replaced.
    if (file.named) return true;
    *error = "is a symbolic link in a folder of outputs; refusing to write through it";
    return false;
  }
  if (Refused(info, error)) return false;
  if (!S_ISREG(info.st_mode)) {
    *error = "is not a regular file; refusing to replace it";
    return false;
  }
  // A file its owner made read-only stays as it is, as it would for a
  // plain write.
  if (faccessat(fd, file.leaf.c_str(), W_OK, AT_EACCESS) != 0) {
    *error = Cause(errno);
    return false;
  }
  return true;
}

bool RunOutputs::Write(const OutputFile& file, const OutputProducer& produce, std::string* error) {
  if (file.inPlace) {
    const int fd = open(file.path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) {
      *error = Cause(errno);
      return false;
    }
    OutputSink sink(fd);
    bool ok = produce(&sink, error);
    if (close(fd) != 0 && sink.ok()) ok = false, *error = Cause(errno);
    if (!sink.ok()) *error = sink.cause();
    return ok && sink.ok();
  }
  if (file.folder < 0) {
    *error = "was not claimed as an output";
    return false;
  }
  const Folder& folder = *folders_[static_cast<size_t>(file.folder)];
  if (!Replaceable(file, error)) return false;
  // The permissions of the file replaced, or those a plain new file gets.
  struct stat old;
  const bool replacing =
      fstatat(folder.fd, file.leaf.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
  std::string temp;
  int fd = -1;
  TemporarySlot* slot = nullptr;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temp = TemporaryName(file.leaf);
    // The name is held for the signal handler before the file exists, so a
    // signal that comes right after the file is made still removes it.
    slot = HoldTemporary(folder.fd, temp);
    fd =
        openat(folder.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) break;
    const int cause = errno;
    // The name is someone else's file, or none was made: not ours to remove.
    ReleaseTemporary(slot);
    slot = nullptr;
    errno = cause;
    if (cause != EEXIST) break;
  }
  if (fd < 0) {
    *error = "cannot create a file in folder " + folder.path + ": " + Cause(errno);
    return false;
  }
  if (replacing) fchmod(fd, old.st_mode & 07777);
  OutputSink sink(fd);
  bool ok = produce(&sink, error);
  // Closing reports what the writes could not, e.g. a delayed error of a
  // network file system.
  if (close(fd) != 0 && sink.ok()) ok = false, *error = Cause(errno);
  if (!sink.ok()) ok = false, *error = sink.cause();
  // Whatever appeared at the name while the file was written is checked
  // again: a link planted meanwhile is not replaced either.
  if (ok && !Replaceable(file, error)) ok = false;
  if (ok && renameat(folder.fd, temp.c_str(), folder.fd, file.leaf.c_str()) != 0) {
    ok = false;
    *error = Cause(errno);
  }
  if (!ok) unlinkat(folder.fd, temp.c_str(), 0);
  ReleaseTemporary(slot);
  return ok;
}

bool RunOutputs::WriteBytes(const OutputFile& file, const void* data, size_t size,
                            std::string* error) {
  return Write(
      file, [&](OutputSink* sink, std::string*) { return sink->Write(data, size); }, error);
}

bool RunOutputs::WriteText(const OutputFile& file, const std::string& text, std::string* error) {
  return WriteBytes(file, text.data(), text.size(), error);
}

StopOnInterrupt::StopOnInterrupt() {
  ++stopFirst;
  UseHandler();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &savedPipe);
}

StopOnInterrupt::~StopOnInterrupt() {
  sigaction(SIGPIPE, &savedPipe, nullptr);
  LeaveHandler();
  --stopFirst;
}

const std::atomic<bool>& StopOnInterrupt::requested() {
  return stopRequested;
}

int StopOnInterrupt::signal() {
  return stopSignal;
}

}  // namespace vamor_tool
