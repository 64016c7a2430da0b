// Reading a whole image file into memory for the Python readers, refusing
// what could block or never end (FIFOs, devices, directories) and files
// larger than the readers take.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vamor_python {

// Largest file read (the limit of the tool's readers).
constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

// Why a file could not be read: a system error (errnoValue, for OSError and
// its subclasses) or a refusal (cause, for ValueError).
struct ReadFailure {
  int errnoValue = 0;
  std::string cause;
};

// Reads the regular file at `path` (a byte string as the system takes it).
// The file is opened without blocking and checked through its descriptor, so
// a path swapped for a FIFO after a check cannot make the read hang.
// `beforeRead`, when given, is called with the file's size before its bytes
// are allocated; false from it fails the read with the cause it wrote.
bool ReadRegularFile(const std::string& path, std::vector<uint8_t>* bytes, ReadFailure* failure,
                     const std::function<bool(uint64_t, std::string*)>& beforeRead = nullptr);

}  // namespace vamor_python
