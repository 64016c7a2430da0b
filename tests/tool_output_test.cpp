// What the tool writes: failures of standard output and of output files
// reported, outputs that would replace an input refused, and no partial file
// left by a failed write.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "tool_test_support.h"

namespace {

using tool_test::RunTool;
using tool_test::RunToolWithStdout;
using tool_test::ScratchDir;
using tool_test::ToolRun;

// Runs the tool as a process of its own and judges it by exit status, the text on stderr and the
// files left in a ScratchDir. Most tests loop over a table of command lines or image sizes, with
// SCOPED_TRACE naming the failing row. FileSizeLimit works differently from the rest: it changes
// the test process itself and the tool inherits the change, so it must be alive when RunTool is
// called and gone before the test writes files of its own.
TEST(ToolOutput, LostStandardOutputIsAnError) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(0);
  // decode needs a valid template, so it is made while standard output still works.
  ASSERT_EQ(RunTool({"extract", "-o", dir / "t.bin", sample}).status, 0);
  const std::vector<std::vector<std::string>> commands = {
      {"quality", sample},
      {"quality", "--csv", sample},
      {"quality", "--jsonl", sample},
      {"quality", "--table", sample},
      {"extract", "--json", sample},
      {"extract", sample},
      {"decode", dir / "t.bin"},
      {"inspect", sample, "-o", dir / "p.png"},
  };
  // /dev/full opens normally and fails on writing, while >&- starts the tool with descriptor 1
  // closed. That leaves 1 as the lowest free number, the one the next file opened would receive.
  for (const char* target : {">/dev/full", ">&-"}) {
    for (const auto& args : commands) {
      SCOPED_TRACE(std::string(target) + " " + args[0] + " " + args[1]);
      const ToolRun run = RunToolWithStdout(target, args);
      EXPECT_EQ(run.status, 1);
      // The match stops before the system's cause, which differs between a full device and a
      // closed descriptor.
      EXPECT_NE(run.err.find("vamor: write error on standard output: "), std::string::npos)
          << run.err;
    }
  }
}

// The size a process may give a file, for the tool started while it lives:
// writes beyond it fail as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // An ignored signal stays ignored across exec, so this reaches the tool as well as the test
    // process.
    std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    // Starting from the saved limit keeps the hard limit as it was. Only the soft one is lowered,
    // because an unprivileged process could not raise a lowered hard limit again in the
    // destructor.
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit is restored before the signal's default action, so there is no moment when a write
  // of this process beyond the small limit would kill it. The signal goes back to the default, not
  // to a saved handler.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit saved_{};
};

TEST(ToolOutput, FailedWriteLeavesNoPartialFileAndKeepsTheOldOne) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(0);
  tool_test::WriteBytes(dir / "old.pgm", {'o', 'l', 'd'});
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  // The second row must stay the one that writes old.pgm: cases[1] is run again below without the
  // limit.
  const std::vector<Case> cases = {
      {{"extract", "--dump-binary", dir / "new.pgm", sample}, dir / "new.pgm"},
      {{"extract", "--dump-skeleton", dir / "old.pgm", sample}, dir / "old.pgm"},
      {{"inspect", sample, "-o", dir / "p.png"}, dir / "p.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    ToolRun run;
    {
      // The block ends the limit as soon as the tool has finished, before the checks.
      FileSizeLimit limit(4096);
      run = RunTool(c.args);
    }
    EXPECT_EQ(run.status, 1);
    // rfind with position 0 can match only at the start, so this requires the message to begin
    // with the output's path.
    EXPECT_EQ(run.err.rfind("vamor: " + c.output + ": ", 0), 0u) << run.err;
    if (c.output == dir / "old.pgm") {
      EXPECT_EQ(tool_test::ReadBytes(c.output), (std::vector<uint8_t>{'o', 'l', 'd'}));
    } else {
      EXPECT_FALSE(std::filesystem::exists(c.output));
    }
  }
  // Nothing of the temporary files stays behind.
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    (void)entry;
    ++entries;
  }
  // The one entry is old.pgm; new.pgm, p.png and their temporaries must all be absent.
  EXPECT_EQ(entries, 1u);
  // Without the limit the same command replaces the old file.
  ASSERT_EQ(RunTool(cases[1].args).status, 0);
  // The three bytes "old" are no image, so a width of 512 shows that the file was replaced.
  EXPECT_EQ(tool_test::LoadPgm(dir / "old.pgm").width, 512);
}

TEST(ToolOutput, OutputsThatNameAnInputOrCannotBeMadeAreRefused) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(0);
  std::filesystem::copy_file(sample, dir / "scan.pgm");
  // A hard link is a second name for the same file, which comparing paths, even resolved ones,
  // does not reveal.
  std::filesystem::create_hard_link(dir / "scan.pgm", dir / "alias.pgm");
  const std::vector<uint8_t> scan = tool_test::ReadBytes(dir / "scan.pgm");
  chmod((dir / "scan.pgm").c_str(), 0644);
  std::filesystem::create_directory(dir / "locked");
  // Mode 0500 lets the owner enter and list the folder but not create a file in it.
  chmod((dir / "locked").c_str(), 0500);
  struct Case {
    std::vector<std::string> args;
    std::string cause;
  };
  const std::vector<Case> cases = {
      {{"extract", dir / "scan.pgm", "-o", dir / "scan.pgm"}, "is the same file as the input"},
      {{"extract", dir / "scan.pgm", "--dump-binary", dir / "alias.pgm"},
       "is the same file as the input"},
      {{"inspect", dir / "scan.pgm", "-o", dir / "scan.pgm"}, "give -o a name ending in .png"},
      {{"extract", dir / "scan.pgm", "-o", dir / "none/t.bin"},
       "folder " + (dir / "none") + ": No such file or directory"},
      {{"inspect", dir / "scan.pgm", "-o", dir / "none/p.png"},
       "folder " + (dir / "none") + ": No such file or directory"},
      {{"extract", dir / "scan.pgm", "-o", dir.path()}, "is a directory"},
      {{"extract", dir / "scan.pgm", "-o", dir / "scan.pgm/t.bin"}, "is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ToolRun run = RunTool(c.args);
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
  }
  if (geteuid() != 0) {  // root writes anywhere
    const ToolRun run = RunTool({"inspect", dir / "scan.pgm", "-o", dir / "locked/p.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Permission denied"), std::string::npos) << run.err;
    tool_test::WriteBytes(dir / "kept.bin", {'k'});
    // The folder around kept.bin is writable, so renaming a new file over it would succeed; the
    // file's own read-only mode has to stop the write.
    chmod((dir / "kept.bin").c_str(), 0444);
    const ToolRun readOnly = RunTool({"extract", dir / "scan.pgm", "-o", dir / "kept.bin"});
    EXPECT_EQ(readOnly.status, 1);
    EXPECT_EQ(tool_test::ReadBytes(dir / "kept.bin"), (std::vector<uint8_t>{'k'}));
  }
  // Compared once after all the runs, so it covers every command above, including the one that
  // went through alias.pgm.
  EXPECT_EQ(tool_test::ReadBytes(dir / "scan.pgm"), scan);
}

// A picture the drawing library cannot hold, or whose surfaces would take
// more than the process budget, is refused before anything is drawn.
TEST(ToolOutput, PictureOverTheDrawingLimitsSaysSo) {
  ScratchDir dir;
  // Each row breaks one limit only. The first needs 33600 x 1600 x 4 bytes, about 205 MiB, well
  // within the budget; the second is 16800 a side, under 32767, but takes 1128960000 bytes, more
  // than the 1073741824 in 1024 MiB.
  const struct {
    int width, height;
    const char* cause;
  } cases[] = {
      // 4200 pixels wide at scale 8 is 33600, over the 32767 a side.
      {4200, 200, "limit of 32767 pixels a side; use a smaller --scale"},
      // 16800 x 16800 (and its caption) at 4 bytes a pixel is over 1 GiB.
      {2100, 2100, "MiB to draw, more than the 1024 MiB allowed; use a smaller --scale"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    tool_test::WritePng(dir / "big.png", tool_test::Gradient(c.width, c.height));
    const ToolRun run = RunTool({"inspect", "--scale", "8", dir / "big.png", "-o", dir / "p.png"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "p.png"));
  }
}

// Each refused size names the limit it breaks, before the image is decoded.
TEST(ToolOutput, ImageSizeOutOfRangeStatesTheLimits) {
  ScratchDir dir;
  // The two side limits are passed by a single pixel, 46341 against 46340 and 32768 against 32767,
  // with the total still in range: 100 x 46341 is 4634100 pixels. In the last row both sides are
  // allowed, and only the total after doubling from 250 to 500 dpi is too large.
  const struct {
    int width, height;
    const char* dpi;
    const char* expected;
  } cases[] = {
      {12, 40, "500",
       "image of 12x40 pixels at 500 dpi is too small to process: 12x40 at 500 dpi, each side at "
       "least 16"},
      {100, 46341, "500",
       "image of 100x46341 pixels at 500 dpi is too large to process: its height of 46341 pixels "
       "is more than the 46340 a side may have at 500 dpi"},
      {32768, 16, "250",
       "image of 32768x16 pixels at 250 dpi is too large to process: its width of 32768 pixels is "
       "more than the 32767 a side may have at 250 dpi"},
      {4000, 1100, "250",
       "image of 4000x1100 pixels at 250 dpi is too large to process: 8000x2200 at 500 dpi is "
       "17600000 pixels, at most 8388608 in all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string path = dir / "refused.png";
    tool_test::WritePng(path, tool_test::Gradient(c.width, c.height));
    const ToolRun run = RunTool({"quality", "--dpi", c.dpi, path});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.expected), std::string::npos) << run.err;
  }
}

TEST(ToolOutput, DecodeRefusesWhatIsNotARegularFile) {
  ScratchDir dir;
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so the kind
  // of file has to be found out without such a wait.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const std::string& path : {dir / "fifo", dir.path(), std::string("/dev/zero")}) {
    SCOPED_TRACE(path);
    const ToolRun run = RunTool({"decode", path});  // would block or never end
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.err.find("not a regular file") != std::string::npos ||
                run.err.find("is a directory") != std::string::npos)
        << run.err;
  }
}

}  // namespace
