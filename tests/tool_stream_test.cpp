// Rows as they come: the tool run as a process that the test feeds and
// interrupts while it works.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>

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

}  // namespace
