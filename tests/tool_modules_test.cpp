// The image libraries and the drawing libraries are loaded only by the
// commands and files that need them: the tool's start and a PGM, BMP or WSQ
// batch load none of them, a PNG loads the PNG reader alone, `inspect` the
// drawing. The tool and its modules carry their own C++ runtime, so none of
// these loads the shared one. Without its module folder the tool still reads what needs no
// library, and says so for what does.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tool_test_support.h"

#ifdef VAMOR_TOOL_MODULES
namespace {

using tool_test::ScratchDir;

struct LoaderRun {
  int status = -1;
  std::string out;
  std::string err;
  std::set<std::string> libraries;  // file names of the libraries the loader started
};

std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char ch : s) out += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
  return out + "'";
}

std::string Text(const std::string& path) {
  const std::vector<uint8_t> bytes = tool_test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs `tool` with the dynamic loader's report of each library it
// initialises written to a file of its own.
LoaderRun RunReported(const std::string& tool, const std::vector<std::string>& args) {
  ScratchDir io;
  std::string command = "LD_DEBUG=libs LD_DEBUG_OUTPUT=" + Quote(io / "ld") + " " + Quote(tool);
  for (const std::string& a : args) command += " " + Quote(a);
  command += " </dev/null >" + Quote(io / "out") + " 2>" + Quote(io / "err");
  LoaderRun run;
  const int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) run.status = WEXITSTATUS(raw);
  run.out = Text(io / "out");
  run.err = Text(io / "err");
  for (const auto& entry : std::filesystem::directory_iterator(io.path())) {
    if (entry.path().filename().string().rfind("ld.", 0) != 0) continue;
    std::istringstream lines(Text(entry.path().string()));
    for (std::string line; std::getline(lines, line);) {
      const size_t at = line.find("calling init: ");
      if (at == std::string::npos) continue;
      const std::string path = line.substr(at + 14);
      run.libraries.insert(path.substr(path.find_last_of('/') + 1));
    }
  }
  return run;
}

// The libraries of interest a run started, by a short name.
std::set<std::string> Heavy(const LoaderRun& run) {
  const char* const kNames[] = {"libpng",   "libtiff",         "libjpeg",     "libopenjp2",
                                "libcairo", "libfontconfig",   "png-reader",  "tiff-reader",
                                "inspect",  "jpeg2000-reader", "jpeg-reader", "libstdc++",
                                "libgcc_s"};
  // A sanitizer's runtime brings the shared C++ runtime with it.
  bool sanitized = false;
  for (const std::string& library : run.libraries) {
    for (const char* name : {"libasan", "libtsan", "libubsan", "libclang_rt"}) {
      sanitized = sanitized || library.rfind(name, 0) == 0;
    }
  }
  std::set<std::string> found;
  for (const std::string& library : run.libraries) {
    for (const char* name : kNames) {
      const bool runtime = std::string(name) == "libstdc++" || std::string(name) == "libgcc_s";
      if (library.rfind(name, 0) == 0 && !(runtime && sanitized)) found.insert(name);
    }
  }
  return found;
}

TEST(ToolModules, EachCommandLoadsOnlyTheLibrariesItsFilesNeed) {
  ScratchDir dir;
  const std::string pgm = tool_test::SampleImages().at(0);
  const tool_test::Grey grey = tool_test::LoadPgm(pgm);
  tool_test::WritePng(dir / "a.png", grey);
  tool_test::WriteBmp(dir / "a.bmp", grey);
  ASSERT_EQ(RunReported(VAMOR_TOOL_PATH, {"extract", pgm, "-o", dir / "t"}).status, 0);
  // A comparison table without a header, and the qualities of its two images.
  for (const auto& [name, text] : {std::pair<std::string, std::string>{"c.csv", "a,b,5,1\n"},
                                   {"q.csv", "image,q\na,1\nb,2\n"}}) {
    tool_test::WriteBytes(dir / name, std::vector<uint8_t>(text.begin(), text.end()));
  }

  struct Case {
    std::vector<std::string> args;
    std::set<std::string> loaded;
  };
  const std::vector<Case> cases = {
      {{"--version"}, {}},
      {{"quality", pgm, dir / "a.bmp"}, {}},
      {{"extract", pgm, "-o", dir / "t2"}, {}},
      {{"decode", dir / "t"}, {}},
      {{"quality", pgm, dir / "a.png"}, {"libpng", "png-reader"}},
      {{"inspect", pgm, "-o", dir / "p.png"}, {"libcairo", "libfontconfig", "libpng", "inspect"}},
      {{"evaluate", "-c", dir / "c.csv", "-q", dir / "q.csv"}, {}},
      {{"evaluate", "-c", dir / "c.csv", "-q", dir / "q.csv", "--plot", dir / "e.png"},
       {"libcairo", "libfontconfig", "libpng", "inspect"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 2 ? " " + c.args[2] : ""));
    const LoaderRun run = RunReported(VAMOR_TOOL_PATH, c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.libraries.empty()) << "the loader reported nothing";
    EXPECT_EQ(Heavy(run), c.loaded);
  }
}

TEST(ToolModules, WithoutItsModulesTheToolReadsWhatNeedsNoLibraryAndNamesTheRest) {
  ScratchDir dir;
  const std::string pgm = tool_test::SampleImages().at(0);
  tool_test::WritePng(dir / "a.png", tool_test::LoadPgm(pgm));
  // A copy of the binary in a folder of its own has no module folder beside it.
  const std::string lone = dir / "vamor";
  std::filesystem::copy_file(VAMOR_TOOL_PATH, lone);
  const LoaderRun expected = RunReported(VAMOR_TOOL_PATH, {"quality", pgm});
  ASSERT_EQ(expected.status, 0) << expected.err;

  const LoaderRun run = RunReported(lone, {"quality", pgm, dir / "a.png"});
  EXPECT_NE(run.status, 0);
  EXPECT_EQ(run.out.substr(0, expected.out.size()), expected.out);
  EXPECT_NE(run.err.find("cannot read PNG images: cannot load "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("png-reader.so"), std::string::npos) << run.err;

  const LoaderRun inspect = RunReported(lone, {"inspect", pgm, "-o", dir / "p.png"});
  EXPECT_EQ(inspect.status, 1);
  EXPECT_NE(inspect.err.find("vamor inspect: cannot load "), std::string::npos) << inspect.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));
}

// A module file that is not the module it is named after is refused before
// anything of it runs beyond its loading: another module of the tool in its
// place, one cut short, a file that is no module at all. Only the files
// that need it fail, each with a message; the others are scored.
TEST(ToolModules, AModuleIsCheckedForItsIdentityBeforeUse) {
  ScratchDir dir;
  const std::filesystem::path tool(VAMOR_TOOL_PATH);
  std::filesystem::path modules;
  for (const auto& file :
       std::filesystem::recursive_directory_iterator(tool.parent_path().parent_path() / "lib")) {
    if (file.path().filename() == "png-reader.so") modules = file.path().parent_path();
  }
  ASSERT_FALSE(modules.empty());
  // The same layout under the scratch folder: bin/vamor and the module
  // folder where the binary looks for it.
  const std::filesystem::path copy = std::filesystem::path(dir.path()) / "tools" / "vamor";
  const std::filesystem::path folder =
      copy.parent_path() / std::filesystem::relative(modules, tool.parent_path());
  std::filesystem::create_directories(folder);
  std::filesystem::create_directories(copy.parent_path());
  std::filesystem::copy_file(tool, copy);
  for (const auto& file : std::filesystem::directory_iterator(modules)) {
    std::filesystem::copy_file(file.path(), folder / file.path().filename());
  }
  std::filesystem::copy_file(modules / "inspect.so", folder / "png-reader.so",
                             std::filesystem::copy_options::overwrite_existing);
  std::filesystem::resize_file(folder / "tiff-reader.so",
                               std::filesystem::file_size(folder / "tiff-reader.so") / 2);
  tool_test::WriteBytes(folder / "jpeg-reader.so", {'#', '!', '\n'});

  const std::string pgm = tool_test::SampleImages().at(0);
  const tool_test::Grey grey = tool_test::LoadPgm(pgm);
  tool_test::WritePng(dir / "a.png", grey);
  tool_test::WriteTiff(dir / "a.tif", grey);
  tool_test::WriteJpeg(dir / "a.jpg", grey);
  const LoaderRun expected = RunReported(VAMOR_TOOL_PATH, {"quality", pgm});
  const LoaderRun run =
      RunReported(copy, {"quality", dir / "a.png", pgm, dir / "a.tif", dir / "a.jpg"});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.out.find(expected.out), std::string::npos) << run.out;
  const struct {
    const char* file;
    const char* cause;
  } cases[] = {
      {"a.png", "png-reader.so is the tool's inspect module, not png-reader"},
      {"a.tif", "tiff-reader.so is cut short ("},
      {"a.jpg", "jpeg-reader.so is not a module of this tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string line = "vamor: " + (dir / c.file) + ": cannot read ";
    const size_t at = run.err.find(line);
    ASSERT_NE(at, std::string::npos) << run.err;
    const std::string message = run.err.substr(at, run.err.find('\n', at) - at);
    EXPECT_NE(message.find(c.cause), std::string::npos) << message;
  }
}

}  // namespace
#endif
