// Rows as they come: the tool run as a process that the test feeds and
// interrupts while it works.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tool_test_support.h"

namespace {

using tool_test::Lines;
using tool_test::ToolProcess;
using tool_test::ToolRun;

std::string Repeated(const std::string& line, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += line + "\n";
  return text;
}

// The smallest sample scores fastest.
std::string SmallSample() {
  const std::vector<std::string> samples = tool_test::SampleImages();
  return *std::min_element(samples.begin(), samples.end(), [](const auto& a, const auto& b) {
    return tool_test::ReadBytes(a).size() < tool_test::ReadBytes(b).size();
  });
}

TEST(ToolStream, FirstRowComesWhileTheListIsStillOpen) {
  const std::string sample = SmallSample();
  ToolProcess tool({"quality", "--jsonl", "-j", "4", "--files-from", "-"});
  tool.Write(Repeated(sample, 499));
  // The 500th path is not written yet: the first row must not wait for it.
  ASSERT_TRUE(tool.WaitForLines(1, 60)) << "no row before the list ended";
  tool.Write(sample + "\n");
  const ToolRun run = tool.Finish();
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> rows = Lines(run.out);
  ASSERT_EQ(rows.size(), 500u);
  for (const std::string& row : rows) EXPECT_EQ(row, rows[0]);
}

// A table waits for its first window of names before its first row; a row
// finished meanwhile (a missing file fails at once) must not keep the rest
// of the list from being read.
TEST(ToolStream, TableReadsTheListWhileItsFirstRowIsDone) {
  ToolProcess tool({"quality", "--table", "--no-summary", "-j", "2", "--files-from", "-"});
  tool.Write("/nonexistent/first.pgm\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  tool.Write(SmallSample() + "\n");
  tool.CloseInput();
  const bool all = tool.WaitForLines(3, 60);  // the header and both rows
  if (!all) tool.Signal(SIGKILL);
  const ToolRun run = tool.Finish();
  ASSERT_TRUE(all) << "the table never came: " << run.out;
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(Lines(run.out).at(2).find("   500*  "), std::string::npos) << run.out;  // scored
}

TEST(ToolStream, StoppedRunLeavesCompleteRowsInOrder) {
  const std::string sample = tool_test::SampleImages().at(0);  // 512 x 512
  struct Case {
    int signal;
    int status;
    const char* message;
  };
  for (const Case& c : {Case{SIGINT, 130, "interrupted"}, Case{SIGTERM, 143, "terminated"}}) {
    SCOPED_TRACE(c.message);
    ToolProcess tool({"quality", "--csv", "-j", "3", "--progress", "--files-from", "-"});
    tool.Write(Repeated(sample, 400));  // fits the pipe: the write cannot block
    ASSERT_TRUE(tool.WaitForLines(3, 60));
    tool.Signal(c.signal);
    const ToolRun run = tool.Finish();
    EXPECT_EQ(run.status, c.status) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(run.out.back(), '\n');  // no row cut short
    const std::vector<std::string> rows = Lines(run.out);
    EXPECT_LT(rows.size(), 401u);
    for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], rows[1]);
    // The progress line is gone: nothing of it follows its last clearing.
    const size_t cleared = run.err.rfind("\r\033[K");
    ASSERT_NE(cleared, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("files/s", cleared), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::string("vamor: ") + c.message + " after "), std::string::npos)
        << run.err;
  }
}

TEST(ToolStream, ClosedPipeEndsTheRunQuietly) {
  const std::string sample = tool_test::SampleImages().at(0);
  ToolProcess tool({"quality", "-j", "2", "--files-from", "-"});
  tool.Write(Repeated(sample, 400));  // fits the pipe: the write cannot block
  ASSERT_TRUE(tool.WaitForLines(1, 60));
  tool.CloseOutput();
  const ToolRun run = tool.Finish();
  EXPECT_EQ(run.status, 141);
  EXPECT_EQ(run.err, "");
}

// The peak resident size in KiB of the tool run with `args`, its output
// thrown away: the high-water mark the system keeps for the tool's own
// memory (VmHWM), read until the tool ends. It grows only, and the tool
// reaches its peak once its window is full, long before it ends. (The
// resource usage of children would also count the pages of this test
// process, which a forked child carries until it runs the tool.)
long PeakKib(const std::vector<std::string>& args) {
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  const std::string tool = args[0].substr(args[0].rfind('/') + 1);
  const std::string status = "/proc/" + std::to_string(pid) + "/status";
  long peak = -1;
  for (;;) {
    // Only once the child runs the tool: before that it is a copy of
    // this process.
    std::ifstream in(status);
    std::string line;
    bool isTool = false;
    while (std::getline(in, line)) {
      // The name the system keeps is at most 15 bytes.
      if (line.rfind("Name:\t", 0) == 0) isTool = line.substr(6) == tool.substr(0, 15);
      if (isTool && line.rfind("VmHWM:", 0) == 0) peak = std::max(peak, std::stol(line.substr(6)));
    }
    int result = 0;
    if (waitpid(pid, &result, WNOHANG) == pid) {
      return WIFEXITED(result) && WEXITSTATUS(result) != 127 ? peak : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

TEST(ToolStream, MemoryDoesNotGrowWithTheList) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizers' shadow memory and quarantine make the resident size
  // grow with every allocation, whatever the program keeps.
  GTEST_SKIP() << "resident size is not the program's under a sanitizer";
#endif
  tool_test::ScratchDir dir;
  // 200,000 paths: held all at once they would take far more than the
  // bound below; a window of them takes a few megabytes.
  std::string list;
  for (int i = 0; i < 200000; ++i) list += dir / ("missing/" + std::to_string(i) + ".pgm\n");
  tool_test::WriteBytes(dir / "list", std::vector<uint8_t>(list.begin(), list.end()));
  const long peak =
      PeakKib({VAMOR_TOOL_PATH, "quality", "--csv", "-j", "4", "--files-from", dir / "list"});
  ASSERT_GT(peak, 0);
  EXPECT_LT(peak, 48 * 1024) << "peak " << peak << " KiB";
}

}  // namespace
