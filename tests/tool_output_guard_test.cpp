// The guards of every output the tool writes, once for all commands: an
// output that is an input of the run, one that another output of the run
// names, and a symbolic link planted in a folder of outputs are refused, the
// files they point at keep their bytes, and no temporary file stays behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

#include "batch/name_escaping.h"
#include "tool_test_support.h"

namespace {

namespace fs = std::filesystem;
using tool_test::RunTool;
using tool_test::RunToolWithStdout;
using tool_test::ScratchDir;
using tool_test::ToolProcess;
using tool_test::ToolRun;

// Every file below `dir` whose name holds ".partial".
std::vector<std::string> Temporaries(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".partial") != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

TEST(ToolOutputGuard, EveryCommandRefusesInputsSecondNamesAndLinksInItsFolders) {
  const std::vector<std::string> samples = tool_test::SampleImages();
  ASSERT_GE(samples.size(), 2u);
  struct Case {
    const char* name;
    // Lays out the case's files in `dir` and gives the command's arguments.
    std::function<std::vector<std::string>(const std::string& dir)> setup;
    int status;
    std::string cause;                // in stderr
    std::vector<std::string> kept;    // files (relative to dir) that keep their bytes
    std::vector<std::string> absent;  // files that must not appear
  };
  // scans/a.pgm and scans/a.png (a PNG copy of another sample), and a
  // victim file outside every output folder.
  auto scans = [&](const std::string& dir) {
    fs::create_directory(dir + "/scans");
    fs::copy_file(samples[0], dir + "/scans/a.pgm");
    tool_test::WritePng(dir + "/scans/a.png", tool_test::LoadPgm(samples[1]));
    tool_test::WriteBytes(dir + "/victim.txt", {'k', 'e', 'e', 'p'});
  };
  // A matcher's comparisons and the qualities of their images.
  auto evaluation = [](const std::string& dir) {
    const std::string c = "probe,gallery,score,genuine\na1,a2,50,1\nb1,a1,5,0\n";
    const std::string q = "image,q\na1,1\na2,2\nb1,3\n";
    tool_test::WriteBytes(dir + "/c.csv", std::vector<uint8_t>(c.begin(), c.end()));
    tool_test::WriteBytes(dir + "/q.csv", std::vector<uint8_t>(q.begin(), q.end()));
  };
  // Two prints to compare, listed in a pairs file.
  auto pairs = [&](const std::string& dir) {
    scans(dir);
    const std::string list = dir + "/scans/a.pgm\t" + dir + "/scans/a.png\n";
    tool_test::WriteBytes(dir + "/pairs.tsv", std::vector<uint8_t>(list.begin(), list.end()));
  };
  auto link = [](const std::string& target, const std::string& at) {
    fs::create_symlink(target, at);
  };
  const std::vector<Case> cases = {
      {"extract -o the input",
       [&](const std::string& d) {
         scans(d);
         return std::vector<std::string>{"extract", d + "/scans/a.pgm", "-o", d + "/scans/a.pgm"};
       },
       1,
       "is the same file as the input",
       {"scans/a.pgm"},
       {}},
      {"extract --dump-binary a hard link of the input",
       [&](const std::string& d) {
         scans(d);
         fs::create_hard_link(d + "/scans/a.pgm", d + "/alias.pgm");
         return std::vector<std::string>{"extract", d + "/scans/a.pgm", "--dump-binary",
                                         d + "/alias.pgm"};
       },
       1,
       "is the same file as the input",
       {"scans/a.pgm", "alias.pgm"},
       {}},
      {"extract -o X --dump-binary X",
       [&](const std::string& d) {
         scans(d);
         return std::vector<std::string>{"extract", d + "/scans/a.pgm", "-o",
                                         d + "/x",  "--dump-binary",    d + "/x"};
       },
       1,
       "is also the -o output",
       {},
       {"x"}},
      {"extract --dump D -o D/binary.pgm",
       [&](const std::string& d) {
         scans(d);
         return std::vector<std::string>{"extract", d + "/scans/a.pgm",    "--dump", d + "/dump",
                                         "-o",      d + "/dump/binary.pgm"};
       },
       1,
       "binary.pgm: is also a file of the --dump folder",
       {},
       {"dump"}},
      {"extract --dump into a folder with a link to a victim",
       [&](const std::string& d) {
         scans(d);
         fs::create_directory(d + "/dump");
         link("../victim.txt", d + "/dump/input.pgm");
         return std::vector<std::string>{"extract", d + "/scans/a.pgm", "--dump", d + "/dump"};
       },
       1,
       "is a symbolic link in a folder of outputs",
       {"victim.txt"},
       {"dump/index.json"}},
      {"extract --dump into a folder with a dangling link",
       [&](const std::string& d) {
         scans(d);
         fs::create_directory(d + "/dump");
         link("../made-by-the-tool", d + "/dump/index.json");
         return std::vector<std::string>{"extract", d + "/scans/a.pgm", "--dump", d + "/dump"};
       },
       1,
       "is a symbolic link in a folder of outputs",
       {},
       {"made-by-the-tool"}},
      {"inspect IMAGE -o the input",
       [&](const std::string& d) {
         scans(d);
         return std::vector<std::string>{"inspect", d + "/scans/a.png", "-o", d + "/scans/a.png"};
       },
       1,
       "is the same file as the input",
       {"scans/a.png"},
       {}},
      {"inspect DIR -o DIR: a picture named as an input",
       [&](const std::string& d) {
         scans(d);
         return std::vector<std::string>{"inspect", d + "/scans", "-o", d + "/scans"};
       },
       1,
       "a.png: is the same file as the input",
       {"scans/a.png", "scans/a.pgm"},
       {}},
      {"inspect DIR -o OUT with a link to a victim in OUT",
       [&](const std::string& d) {
         scans(d);
         fs::create_directory(d + "/out");
         link("../victim.txt", d + "/out/a.png");
         return std::vector<std::string>{"inspect", d + "/scans", "-o", d + "/out"};
       },
       1,
       "is a symbolic link in a folder of outputs",
       {"victim.txt"},
       {}},
      {"inspect DIR -o OUT --sheet OUT/a.png",
       [&](const std::string& d) {
         scans(d);
         return std::vector<std::string>{"inspect",  d + "/scans", "-o",
                                         d + "/out", "--sheet",    d + "/out/a.png"};
       },
       1,
       "is also the contact sheet",
       {},
       {}},
      {"evaluate --csv over the qualities it reads",
       [&](const std::string& d) {
         evaluation(d);
         return std::vector<std::string>{"evaluate",   "-c",    d + "/c.csv", "-q",
                                         d + "/q.csv", "--csv", d + "/q.csv"};
       },
       1,
       "is the same file as the input",
       {"q.csv"},
       {}},
      {"evaluate --csv X --plot X",
       [&](const std::string& d) {
         evaluation(d);
         return std::vector<std::string>{"evaluate", "-c",     d + "/c.csv", "-q",    d + "/q.csv",
                                         "--csv",    d + "/x", "--plot",     d + "/x"};
       },
       1,
       "is also the --csv output",
       {},
       {"x"}},
      {"compare --pairs -o the list it reads",
       [&](const std::string& d) {
         pairs(d);
         return std::vector<std::string>{"compare", "--pairs", d + "/pairs.tsv", "-o",
                                         d + "/pairs.tsv"};
       },
       1,
       "is the same file as the input",
       {"pairs.tsv"},
       {}},
      {"compare --pairs -o an image it compares",
       [&](const std::string& d) {
         pairs(d);
         return std::vector<std::string>{"compare", "--pairs", d + "/pairs.tsv", "-o",
                                         d + "/scans/a.pgm"};
       },
       1,
       "is the same file as the input",
       {"scans/a.pgm"},
       {}},
      {"inspect DIR --sheet over an input",
       [&](const std::string& d) {
         scans(d);
         return std::vector<std::string>{"inspect", d + "/scans", "--sheet", d + "/scans/a.png"};
       },
       1,
       "is the same file as the input",
       {"scans/a.png"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    const std::vector<std::string> args = c.setup(dir.path());
    std::vector<std::vector<uint8_t>> before;
    for (const std::string& k : c.kept) before.push_back(tool_test::ReadBytes(dir / k));
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
    for (size_t i = 0; i < c.kept.size(); ++i) {
      EXPECT_EQ(tool_test::ReadBytes(dir / c.kept[i]), before[i]) << c.kept[i];
    }
    for (const std::string& a : c.absent) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(dir / a))) << a;
    }
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
  }
}

// Outputs that are refused leave the rest of a batch as it would be: the
// other images are drawn, and the image whose picture was refused says so.
TEST(ToolOutputGuard, RefusedPictureFailsOnlyItsImage) {
  const std::vector<std::string> samples = tool_test::SampleImages();
  ScratchDir dir;
  fs::create_directory(dir / "scans");
  fs::copy_file(samples[0], dir / "scans/a.pgm");
  tool_test::WritePng(dir / "scans/a.png", tool_test::LoadPgm(samples[1]));
  const ToolRun alone = RunTool({"quality", dir / "scans/a.png"});
  const ToolRun run = RunTool({"inspect", dir / "scans", "-o", dir / "scans"});
  EXPECT_EQ(run.status, 1);
  // a.pgm's picture would be scans/a.png, an input: refused; a.png is drawn
  // as itself, scored as before, into a-2.png.
  EXPECT_NE(run.err.find("vamor: " + (dir / "scans/a.pgm") + ": " + (dir / "scans/a.png") +
                         ": is the same file as the input"),
            std::string::npos)
      << run.err;
  ASSERT_EQ(tool_test::Lines(run.out).size(), 1u) << run.out;
  ASSERT_EQ(alone.status, 0);
  const std::string quality = tool_test::Lines(alone.out).at(0).substr(alone.out.find('\t') + 1);
  EXPECT_EQ(run.out.rfind(dir / "scans/a-2.png: quality " + quality + ",", 0), 0u) << run.out;
  EXPECT_TRUE(fs::exists(dir / "scans/a-2.png"));
}

// A picture batch asked to stop finishes the pictures in hand, writes no
// sheet, leaves no temporary and ends with 128 + the signal.
TEST(ToolOutputGuard, InterruptedPictureBatchLeavesWholePicturesOnly) {
  const std::string sample = tool_test::SampleImages().at(0);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    fs::create_directory(dir / "scans");
    for (int i = 0; i < 60; ++i)
      fs::copy_file(sample, dir / ("scans/s" + std::to_string(i) + ".pgm"));
    ToolProcess tool({"inspect", "-j", "3", "--no-progress", dir / "scans", "-o", dir / "out",
                      "--sheet", dir / "sheet.png"});
    ASSERT_TRUE(tool.WaitForLines(2, 60));
    tool.Signal(signal);
    const ToolRun run = tool.Finish();
    EXPECT_EQ(run.status, 128 + signal) << run.err;
    EXPECT_NE(
        run.err.find(signal == SIGINT ? "vamor: interrupted after " : "vamor: terminated after "),
        std::string::npos)
        << run.err;
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "sheet.png"));
    // Each line printed names a picture that is there, whole; no other is.
    const std::vector<std::string> lines = tool_test::Lines(run.out);
    EXPECT_LT(lines.size(), 60u);
    size_t pictures = 0;
    for (const auto& entry : fs::directory_iterator(dir / "out")) {
      ++pictures;
      const std::vector<uint8_t> png = tool_test::ReadBytes(entry.path().string());
      ASSERT_GT(png.size(), 12u);
      // A PNG ends with its IEND chunk.
      EXPECT_EQ(std::string(png.end() - 8, png.end() - 4), "IEND") << entry.path();
    }
    EXPECT_EQ(pictures, lines.size());
  }
}

// A signal while a single output is being written ends the process as the
// signal does, and takes the temporary with it.
TEST(ToolOutputGuard, SignalMidWriteRemovesTheTemporary) {
  const std::string sample = tool_test::SampleImages().at(0);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    ScratchDir dir;
    // A picture eight times the image's size takes a while to draw and
    // encode, all of it into the temporary.
    ToolProcess tool({"inspect", sample, "--scale", "8", "-o", dir / "p.png"});
    const auto start = std::chrono::steady_clock::now();
    while (Temporaries(dir.path()).empty() &&
           std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(Temporaries(dir.path()).size(), 1u);
    tool.Signal(signal);
    const ToolRun run = tool.Finish();
    EXPECT_EQ(run.status, -1);  // ended by the signal
    EXPECT_EQ(Temporaries(dir.path()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(dir / "p.png"));
  }
}

// Any file name can be drawn: bytes that are not UTF-8 and characters the
// drawing library refuses are shown as the JSON lines escape them, and no
// name costs the sheet.
TEST(ToolOutputGuard, PicturesAndSheetDrawAnyName) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(0);
  fs::create_directory(dir / "scans");
  const std::vector<std::string> names = {"caf\xe9.pgm", "max\xf4\x8f\xbf\xbf.pgm",
                                          "nonchar\xef\xb7\x90.pgm", "plain.pgm"};
  for (const std::string& name : names) fs::copy_file(sample, dir / ("scans/" + name));
  const ToolRun one = RunTool({"inspect", dir / ("scans/" + names[0]), "-o", dir / "one.png"});
  EXPECT_EQ(one.status, 0) << one.err;
  const ToolRun run = RunTool(
      {"inspect", "--no-progress", dir / "scans", "-o", dir / "out", "--sheet", dir / "sheet.png"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("contact sheet of 4 images"), std::string::npos) << run.out;
  EXPECT_TRUE(fs::exists(dir / "sheet.png"));
  const std::pair<std::string, std::string> shown[] = {
      {"caf\xe9", "caf\\udce9"},
      {"max\xf4\x8f\xbf\xbf", "max\\udbff\\udfff"},
      {"n\xef\xb7\x90", "n\\ufdd0"},
      {"say \"cheese\"\t\\", "say \"cheese\"\\u0009\\\\"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& name : shown) EXPECT_EQ(vamor_tool::DisplayName(name.first), name.second);
}

// Failed writes name the system's cause, and a summary lost on a full
// stderr fails the run.
TEST(ToolOutputGuard, FullDeviceGivesTheSystemsMessage) {
  ScratchDir dir;
  const std::string sample = tool_test::SampleImages().at(0);
  fs::create_symlink("/dev/full", dir / "full.png");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"inspect", sample, "-o", dir / "full.png"},
        std::vector<std::string>{"inspect", sample, sample, "--sheet", dir / "full.png"},
        std::vector<std::string>{"extract", sample, "-o", "/dev/full"}}) {
    SCOPED_TRACE(args[0] + " " + args.back());
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(": No space left on device"), std::string::npos) << run.err;
  }
  const std::string command =
      std::string(VAMOR_TOOL_PATH) + " quality --summary " + sample + " >/dev/null 2>/dev/full";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
}

}  // namespace
