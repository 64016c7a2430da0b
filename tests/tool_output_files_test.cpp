// The output writer in process: what a run counts as one file, links it
// follows and links it refuses, and writes that fail or run side by side.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <thread>

#include "output/output_files.h"
#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ScratchDir;
using vamor_tool::OutputFile;
using vamor_tool::OutputFolder;
using vamor_tool::OutputSink;
using vamor_tool::RunOutputs;

// Drives RunOutputs directly, without starting the tool. Each test first claims its outputs,
// through ClaimFile or through OpenFolder and ClaimInFolder, which fill the OutputFile that
// WriteText or Write takes later. What reached the disk is then read back from a ScratchDir made
// for that test, so no test depends on files of another.
std::string Text(const std::string& path) {
  const std::vector<uint8_t> bytes = tool_test::ReadBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

void Put(const std::string& path, const std::string& text) {
  tool_test::WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// Counts direct children only, symbolic links included, so a temporary left beside the outputs
// raises the number.
size_t Entries(const std::string& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// However a second claim spells the file, it is the same one.
TEST(ToolOutputFiles, OneFileUnderAnyNameIsClaimedOnce) {
  ScratchDir dir;
  fs::create_directory(dir / "d");
  // The target is relative to the folder that holds the link, so dir/via leads to dir/d.
  fs::create_directory_symlink("d", dir / "via");
  for (const std::string& again :
       {dir / "d/./x", dir / "via/x", dir / "d/../d/x", dir.path() + "//d/x"}) {
    SCOPED_TRACE(again);
    // Claims last as long as the RunOutputs they were made on, so each spelling gets a new one;
    // with a shared object the first claim of the second round would already be refused.
    RunOutputs outputs;
    OutputFile first, second;
    std::string error;
    ASSERT_TRUE(outputs.ClaimFile(dir / "d/x", "the first output", &first, &error)) << error;
    EXPECT_FALSE(outputs.ClaimFile(again, "the second", &second, &error));
    EXPECT_EQ(error, "is also the first output; refusing to write one file twice");
  }
  // A name in an output folder and the same file named directly.
  RunOutputs outputs;
  OutputFolder folder;
  OutputFile inFolder, named;
  std::string error;
  // The folder is opened through the link and the file below is named through d itself, so via/y
  // and d/y have to be recognised as one file.
  ASSERT_TRUE(outputs.OpenFolder(dir / "via", &folder, &error)) << error;
  ASSERT_TRUE(outputs.ClaimInFolder(folder, "y", "a picture", &inFolder, &error)) << error;
  EXPECT_FALSE(outputs.ClaimFile(dir / "d/y", "-o", &named, &error));
}

TEST(ToolOutputFiles, NamedLinkIsFollowedLinkInAFolderIsNot) {
  ScratchDir dir;
  Put(dir / "real", "old");
  fs::create_symlink("real", dir / "named");
  fs::create_directory(dir / "out");
  fs::create_symlink("../real", dir / "out/planted");
  RunOutputs outputs;
  OutputFile named, planted;
  OutputFolder out;
  std::string error;
  ASSERT_TRUE(outputs.ClaimFile(dir / "named", "-o", &named, &error)) << error;
  ASSERT_TRUE(outputs.WriteText(named, "new", &error)) << error;
  EXPECT_EQ(Text(dir / "real"), "new");
  // Replacing the name itself would leave a regular file here and "old" in the target; the link
  // has to survive the write.
  EXPECT_TRUE(fs::is_symlink(dir / "named"));
  ASSERT_TRUE(outputs.OpenFolder(dir / "out", &out, &error)) << error;
  EXPECT_FALSE(outputs.ClaimInFolder(out, "planted", "a picture", &planted, &error));
  EXPECT_NE(error.find("is a symbolic link"), std::string::npos) << error;
  // A link planted after the claim is refused when the file is written.
  OutputFile later;
  ASSERT_TRUE(outputs.ClaimInFolder(out, "later", "a picture", &later, &error)) << error;
  // create_symlink throws if the name is taken, so this step also relies on the claim having put
  // nothing at out/later.
  fs::create_symlink("../real", dir / "out/later");
  EXPECT_FALSE(outputs.WriteText(later, "through", &error));
  EXPECT_EQ(Text(dir / "real"), "new");
  EXPECT_EQ(Entries(dir / "out"), 2u);  // the two links, no temporary
}

TEST(ToolOutputFiles, FailedProducerKeepsTheOldFileAndItsCause) {
  ScratchDir dir;
  Put(dir / "kept", "old");
  // An unusual mode, so that the check at the end can tell permissions carried over from those a
  // new file commonly gets.
  chmod((dir / "kept").c_str(), 0640);
  RunOutputs outputs;
  OutputFile kept;
  std::string error;
  ASSERT_TRUE(outputs.ClaimFile(dir / "kept", "-o", &kept, &error)) << error;
  // The producer fails after four bytes have gone to the sink, so the old content must survive a
  // write that had already begun.
  const bool written = outputs.Write(
      kept,
      [](OutputSink* sink, std::string* why) {
        sink->Write("half", 4);
        *why = "cannot draw the picture: out of memory";
        return false;
      },
      &error);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, "cannot draw the picture: out of memory");
  EXPECT_EQ(Text(dir / "kept"), "old");
  EXPECT_EQ(Entries(dir.path()), 1u);
  // A failed write does not use up the claim: the same OutputFile is written again.
  ASSERT_TRUE(outputs.WriteText(kept, "new", &error)) << error;
  struct stat info;
  ASSERT_EQ(stat((dir / "kept").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);  // the permissions of the file replaced
}

TEST(ToolOutputFiles, ThreadsWriteTheirFilesSideBySide) {
  ScratchDir dir;
  RunOutputs outputs;
  OutputFolder folder;
  std::string error;
  ASSERT_TRUE(outputs.OpenFolder(dir / "new", &folder, &error)) << error;
  std::vector<OutputFile> files(64);
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_TRUE(outputs.ClaimInFolder(folder, std::to_string(i), "file", &files[i], &error));
  }
  std::vector<std::thread> threads;
  // Ints, not bools: vector<bool> packs its elements into shared words, and threads setting
  // neighbouring ones would race.
  std::vector<int> ok(files.size(), 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value because the loop goes on changing it. Thread 3 writes files 3, 11, 19
    // and so on to 59, so no two threads share an index.
    threads.emplace_back([&, t] {
      std::string why;
      for (size_t i = static_cast<size_t>(t); i < files.size(); i += 8) {
        // Each length is different, 1000 for file 0 and 1063 for file 63, so content that lands in
        // the wrong file shows in its size.
        ok[i] = outputs.WriteText(files[i], std::string(1000 + i, 'a'), &why);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(ok[i]);
    EXPECT_EQ(fs::file_size(dir / ("new/" + std::to_string(i))), 1000 + i);
  }
  EXPECT_EQ(Entries(dir / "new"), files.size());
}

TEST(ToolOutputFiles, FolderMadeForNothingGoesAgain) {
  ScratchDir dir;
  {
    // The inner block ends the life of the folder and then of outputs, so the check after it sees
    // what their destruction leaves.
    RunOutputs outputs;
    OutputFolder folder;
    std::string error;
    ASSERT_TRUE(outputs.OpenFolder(dir / "made", &folder, &error)) << error;
    EXPECT_TRUE(fs::is_directory(dir / "made"));
  }
  EXPECT_FALSE(fs::exists(dir / "made"));
}

}  // namespace
