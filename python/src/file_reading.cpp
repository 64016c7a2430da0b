/*
 * Opens a path once, runs its checks and reads on that one descriptor, and fills the caller's
 * vector with as many bytes as fstat reported. A failure leaves either an errno value or a worded
 * cause. The size limit and beforeRead come ahead of the allocation, so a refused file costs no
 * memory for its contents.
 */
#include "file_reading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace vamor_python {
namespace {

struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
};

bool Fail(int errnoValue, const char* cause, ReadFailure* failure) {
  failure->errnoValue = errnoValue;
  failure->cause = cause != nullptr ? cause : "";
  return false;
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::vector<uint8_t>* bytes, ReadFailure* failure,
                     const std::function<bool(uint64_t, std::string*)>& beforeRead) {
  // O_NONBLOCK: opening a FIFO with no writer returns at once instead of
  // waiting for one; the descriptor is refused below.
  const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  if (file.fd < 0) return Fail(errno, nullptr, failure);
  struct stat info;
  if (fstat(file.fd, &info) != 0) return Fail(errno, nullptr, failure);
  if (S_ISDIR(info.st_mode)) return Fail(EISDIR, nullptr, failure);
  if (!S_ISREG(info.st_mode)) return Fail(0, "not a regular file", failure);
  if (info.st_size > kMaxFileBytes) return Fail(0, "file too large (more than 1 GiB)", failure);
  if (beforeRead && !beforeRead(static_cast<uint64_t>(info.st_size), &failure->cause)) {
    failure->errnoValue = 0;
    return false;
  }
  try {
    bytes->resize(static_cast<size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    return Fail(ENOMEM, nullptr, failure);
  }
  size_t got = 0;
  // read() may return less than asked, so each pass continues at got. An empty file skips the loop
  // and succeeds with an empty vector; bytes appended after fstat are not read.
  while (got < bytes->size()) {
    const ssize_t n = read(file.fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(errno, nullptr, failure);
    if (n == 0) return Fail(0, "file shrank while being read", failure);
    got += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace vamor_python
