// Output that never fails in silence: standard output whose every write is
// checked, and files written through a temporary file beside them that is
// renamed over the target only once it is complete.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace vamor_tool {

// Writes all of `text` to standard output; false once any write has failed.
bool WriteStdout(const std::string& text);
// Flushes standard output; false with *error (the cause) when this or any
// earlier write to it failed.
bool FlushStdout(std::string* error);
// The errno of the first failed write to standard output, 0 when none.
int StdoutErrorCause();
// The end of a command: flushes and closes standard output. Returns
// `status`, or 1 after "vamor: write error on standard output: cause" on
// stderr when anything written to it was lost.
int FinishStdout(int status);

// True when both paths name one existing file (same device and inode).
bool SameFile(const std::string& a, const std::string& b);

// Writes the output file `path` through `write`, which gets the path of a
// temporary file to fill. The temporary lies beside `path` and replaces it
// only when `write` succeeded, so a failed write (a full disk, say) leaves
// whatever was there before and no partial file. An existing `path` that is
// not a regular file (a device, a FIFO, /dev/stdout) is written in place.
// Refused before anything is written: `path` naming one of `inputs`, a
// directory, a read-only file, or lying in a folder that does not exist. False with a
// one-line cause in *error.
using FileWriter = std::function<bool(const std::string& tempPath, std::string* error)>;
bool ReplaceFile(const std::string& path, const std::vector<std::string>& inputs,
                 const FileWriter& write, std::string* error);
// The same for bytes held in memory.
bool ReplaceFileBytes(const std::string& path, const std::vector<std::string>& inputs,
                      const void* data, size_t size, std::string* error);

}  // namespace vamor_tool
