// Helpers of the tool's tests: running the vamor tool as a process, scratch
// directories, and writers of test images in every format the tool reads
// (through the same Debian libraries, used here as encoders).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tool_test {

struct ToolRun {
  int status = -1;  // exit status, -1 when the process did not exit normally
  std::string out;
  std::string err;
};

// Runs build/tools/vamor with `args`; `input` becomes its standard input.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& input = "");
// The same with standard output sent where the shell redirection `stdoutTo`
// says (">/dev/full", ">&-"); ToolRun::out stays empty.
ToolRun RunToolWithStdout(const std::string& stdoutTo, const std::vector<std::string>& args);

// The tool running beside the test, with pipes to its standard input,
// output and error, for tests that talk to it while it runs.
class ToolProcess {
 public:
  explicit ToolProcess(const std::vector<std::string>& args);
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;
  void Write(const std::string& text);
  void CloseInput();
  // Reads until standard output holds `lines` complete lines; false when
  // the process ends or `seconds` pass first.
  bool WaitForLines(size_t lines, double seconds);
  // Stops reading standard output (its pipe closes on the tool).
  void CloseOutput();
  void Signal(int signal);
  // Closes standard input, reads the rest and waits for the exit.
  ToolRun Finish();

 private:
  // Reads what is ready within `ms` milliseconds; false once both outputs ended.
  bool Pump(int ms);
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  ToolRun run_;
};

// A fresh directory, removed with everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct Grey {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// The PGM sample images of the repository, sorted by name.
std::vector<std::string> SampleImages();
// The development images of ../shared/testdata, or none when it is absent.
std::vector<std::string> TestdataImages();
Grey LoadPgm(const std::string& path);
// A small image with every grey level, for format round trips.
Grey Gradient(int width, int height);

std::string BaseName(const std::string& path);
std::string StripExtension(const std::string& name);
std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// How a test image is stored. Every layout holds the same grey values, so
// a reader must give back the very pixels it was written from.
enum class Layout { kGrey8, kGrey16, kRgb, kPalette, kGreyAlpha, kInterlaced, kMinIsWhite };

// `ppm` pixels per metre in pHYs (0: no pHYs chunk).
void WritePng(const std::string& path, const Grey& image, Layout layout = Layout::kGrey8,
              uint32_t ppm = 0);
// Resolution `xres` in `unit` (2 inch, 3 centimetre; xres 0: no tag).
void WriteTiff(const std::string& path, const Grey& image, Layout layout = Layout::kGrey8,
               float xres = 0, int unit = 2, int compression = 1);
// JFIF density in `unit` (0 none, 1 per inch, 2 per centimetre).
void WriteJpeg(const std::string& path, const Grey& image, int density = 0, int unit = 0,
               bool colour = false);
// `ppm` pixels per metre; kGrey8 writes an 8-bit palette file, kRgb 24 bits.
void WriteBmp(const std::string& path, const Grey& image, Layout layout = Layout::kGrey8,
              int dpi = 0);

// Lines of `text`, without their line breaks.
std::vector<std::string> Lines(const std::string& text);
// Fields of one CSV line without quotes (the tests' files need no quoting).
std::vector<std::string> SplitCsv(const std::string& line);

}  // namespace tool_test
