#include "output/checked_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vamor_tool {
namespace {

// The cause of the first failed write to standard output, 0 while none.
int stdoutError = 0;

void NoteStdoutError(int cause) {
  if (stdoutError == 0) stdoutError = cause != 0 ? cause : EIO;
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

}  // namespace vamor_tool
