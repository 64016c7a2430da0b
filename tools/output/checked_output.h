// Standard output that never fails in silence: every write is checked.
// Files are written through output_files.h.
#pragma once

#include <string>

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

}  // namespace vamor_tool
