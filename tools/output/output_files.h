// The one way the tool writes files. Every output of a command (a template,
// a picture, a dump, a sheet, a table) is claimed first and then written
// through a temporary file beside it that is renamed over it once complete:
//
//   RunOutputs outputs;
//   outputs.AddInput(imagePath);                       // never overwritten
//   OutputFile csv;
//   if (!outputs.ClaimFile(csvPath, "--csv", &csv, &error)) ...
//   if (!outputs.WriteText(csv, text, &error)) ...
//
// A run refuses an output that is one of its inputs (the same device and
// inode, however it is named) or that another output of the run already
// names. Files inside a folder the run writes into are opened relative to
// the folder's descriptor and never through a symbolic link: a link planted
// there is refused, not followed, so nothing is written outside the folder.
// A file the user names directly (-o FILE) may be a link: the file it
// names is replaced and the link stays. While a run lives, SIGINT and
// SIGTERM remove the temporaries being written before the process ends.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace vamor_tool {

// Where the bytes of one output go while it is written. Each write is
// checked; the first failure's cause is kept.
class OutputSink {
 public:
  explicit OutputSink(int fd) : fd_(fd) {}
  // False once this or an earlier write failed.
  bool Write(const void* data, size_t size);
  bool ok() const { return error_ == 0; }
  int error() const { return error_; }  // errno of the first failure, 0 when none
  // "No space left on device" and the like; "" while nothing failed.
  std::string cause() const;

 private:
  int fd_;
  int error_ = 0;
};

// Fills one output. Returns false with *error set when it could not make
// the content; a failed write to the sink need not be reported here (the
// writer reports the sink's own cause).
using OutputProducer = std::function<bool(OutputSink* sink, std::string* error)>;

// An output claimed by a run, to be written once.
struct OutputFile {
  std::string path;      // as it is named in messages
  int folder = -1;       // index of its folder within the run
  std::string leaf;      // its name in that folder
  bool inPlace = false;  // an existing device or FIFO the user named: written as it is
  bool named = false;    // named by the user (a dangling link there is replaced)
};

// A folder of outputs, created when it is absent (its parent must exist).
struct OutputFolder {
  std::string path;
  int index = -1;
};

class RunOutputs {
 public:
  RunOutputs();
  ~RunOutputs();
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  // A file the run reads. Paths that name nothing are ignored.
  void AddInput(const std::string& path);

  // Claims the file the user named, `what` saying which output it is in a
  // refusal ("-o", "--dump-binary", "the contact sheet"). Refused (false
  // with a one-line cause in *error): an input of the run, an output
  // already claimed, a directory, a read-only file, a folder that does not
  // exist.
  bool ClaimFile(const std::string& path, const std::string& what, OutputFile* file,
                 std::string* error);
  // Opens the folder `path` for outputs, creating it when it is absent.
  bool OpenFolder(const std::string& path, OutputFolder* folder, std::string* error);
  // Claims `name` inside `folder`; refused as ClaimFile is, and when the
  // name there is a symbolic link or anything but a regular file.
  bool ClaimInFolder(const OutputFolder& folder, const std::string& name, const std::string& what,
                     OutputFile* file, std::string* error);

  // Claims are made on one thread, before the writes start.
  //
  // Writes a claimed output: `produce` fills a temporary beside it, which
  // replaces the file only when everything was written. A failure leaves
  // whatever was there before and no temporary. May be called from several
  // threads at once for different files.
  bool Write(const OutputFile& file, const OutputProducer& produce, std::string* error);
  bool WriteBytes(const OutputFile& file, const void* data, size_t size, std::string* error);
  bool WriteText(const OutputFile& file, const std::string& text, std::string* error);

 private:
  struct Folder;
  bool ClaimAt(int folder, const std::string& leaf, const std::string& path,
               const std::string& what, bool followLink, OutputFile* file, std::string* error);
  int AddFolder(int fd, const std::string& path, bool created);
  // True with *error set when the existing file `info` describes is an
  // input of the run or a directory.
  bool Refused(const struct stat& info, std::string* error) const;
  // Checks what `leaf` is in its folder now; false with *error when it may
  // not be replaced.
  bool Replaceable(const OutputFile& file, std::string* error) const;

  std::vector<std::unique_ptr<Folder>> folders_;
  // What each claimed name is, by its folder's identity and its name there.
  std::map<std::tuple<dev_t, ino_t, std::string>, std::string> claims_;
  std::map<std::pair<dev_t, ino_t>, std::string> inputs_;
};

// SIGINT and SIGTERM during a batch: the first asks the batch to stop (it
// finishes the files in hand, then ends with 128 + the signal), a second
// one removes the temporaries being written and ends the process at once.
// Without a StopOnInterrupt, one signal does the latter. SIGPIPE is
// ignored while it lives, so that a closed pipe is a failed write.
class StopOnInterrupt {
 public:
  StopOnInterrupt();
  ~StopOnInterrupt();
  StopOnInterrupt(const StopOnInterrupt&) = delete;
  StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
  // Set once a signal asked to stop.
  static const std::atomic<bool>& requested();
  // The signal that asked, 0 when none did.
  static int signal();
};

}  // namespace vamor_tool
