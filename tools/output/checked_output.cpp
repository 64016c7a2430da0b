#include "output/checked_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace vamor_tool {
namespace {

// The cause of the first failed write to standard output, 0 while none.
int stdoutError = 0;

void NoteStdoutError(int cause) {
  if (stdoutError == 0) stdoutError = cause != 0 ? cause : EIO;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteBytesTo(const std::string& path, const void* data, size_t size, std::string* error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    *error = std::strerror(errno);
    return false;
  }
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  int cause = ok ? 0 : errno;
  if (ok && std::fflush(f) != 0) ok = false, cause = errno;
  if (std::fclose(f) != 0 && ok) ok = false, cause = errno;
  if (!ok) *error = std::strerror(cause != 0 ? cause : EIO);
  return ok;
}

}  // namespace

bool WriteStdout(const std::string& text) {
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    NoteStdoutError(errno);
  }
  return stdoutError == 0;
}

int StdoutErrorCause() {
  return stdoutError;
}

bool FlushStdout(std::string* error) {
  if (std::fflush(stdout) != 0) NoteStdoutError(errno);
  // printf and friends leave only the stream's error flag behind.
  if (std::ferror(stdout)) NoteStdoutError(EIO);
  if (stdoutError != 0) *error = std::strerror(stdoutError);
  return stdoutError == 0;
}

int FinishStdout(int status) {
  std::string error;
  bool ok = FlushStdout(&error);
  // Closing reports what the last flush could not, e.g. a delayed write
  // error of a network file system.
  // Standard output closed before the tool started (EBADF) is no loss when
  // nothing was written to it; a write would have failed above.
  if (std::fclose(stdout) != 0 && ok && errno != EBADF) {
    ok = false;
    error = std::strerror(errno);
  }
  if (ok) return status;
  std::fprintf(stderr, "vamor: write error on standard output: %s\n", error.c_str());
  return 1;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool ReplaceFile(const std::string& path, const std::vector<std::string>& inputs,
                 const FileWriter& write, std::string* error) {
  for (const std::string& input : inputs) {
    if (SameFile(path, input)) {
      *error = "is the same file as the input " + input + "; refusing to write over it";
      return false;
    }
  }
  struct stat info;
  if (stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      *error = "is a directory";
      return false;
    }
    if (!S_ISREG(info.st_mode)) return write(path, error);
  }
  // A link names the file to replace; the link itself stays.
  std::string target = path;
  char resolved[PATH_MAX];
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode) &&
      realpath(path.c_str(), resolved) != nullptr) {
    target = resolved;
  }
  // A file its owner made read-only stays as it is, as it would for a
  // plain write.
  if (access(target.c_str(), F_OK) == 0 && access(target.c_str(), W_OK) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  const std::string folder = FolderOf(target);
  struct stat folderInfo;
  if (stat(folder.c_str(), &folderInfo) != 0) {
    *error = "folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(folderInfo.st_mode)) {
    *error = folder + " is not a folder";
    return false;
  }
  std::string temp = target + ".partial-XXXXXX";
  const int fd = mkstemp(&temp[0]);
  if (fd < 0) {
    *error = "cannot create a file in folder " + folder + ": " + std::strerror(errno);
    return false;
  }
  // The permissions a plain new file would get, or those of the file replaced.
  mode_t mode;
  if (stat(target.c_str(), &info) == 0) {
    mode = info.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  close(fd);
  if (!write(temp, error)) {
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), target.c_str()) != 0) {
    *error = std::strerror(errno);
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool ReplaceFileBytes(const std::string& path, const std::vector<std::string>& inputs,
                      const void* data, size_t size, std::string* error) {
  return ReplaceFile(
      path, inputs,
      [&](const std::string& temp, std::string* why) {
        return WriteBytesTo(temp, data, size, why);
      },
      error);
}

}  // namespace vamor_tool
