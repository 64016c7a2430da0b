// The tool's option table: each command takes exactly its rows, lists them
// in its help, and a parameter given by name is its code.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "commands/option_table.h"
#include "tool_test_support.h"

namespace {

using tool_test::RunTool;
using tool_test::ToolRun;
using vamor_tool::ArgumentKind;
using vamor_tool::OptionSpec;

const unsigned kCommands[] = {vamor_tool::kQualityCommand,  vamor_tool::kExtractCommand,
                              vamor_tool::kDecodeCommand,   vamor_tool::kInspectCommand,
                              vamor_tool::kEvaluateCommand, vamor_tool::kCompareCommand,
                              vamor_tool::kIdentifyCommand};

void NoUsage(std::FILE*) {}

// Parses `--name [argument]` for `command` as its own argv would hold it.
int Parse(unsigned command, const std::vector<std::string>& words, vamor_tool::CommandLine* line) {
  std::vector<std::string> owned = {std::string("vamor ") + vamor_tool::CommandName(command)};
  owned.insert(owned.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& w : owned) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return vamor_tool::ParseCommandLine(command, static_cast<int>(owned.size()), argv.data(), NoUsage,
                                      line);
}

// A valid argument for a row: the low end of a number's range, else a word.
std::vector<std::string> Given(const OptionSpec& entry, bool shortForm) {
  std::vector<std::string> words = {shortForm ? std::string("-") + entry.shortName
                                              : std::string("--") + entry.longName};
  if (entry.kind == ArgumentKind::kInteger) words.push_back(std::to_string(entry.low));
  if (entry.kind == ArgumentKind::kText) words.push_back("x");
  return words;
}

TEST(ToolOptions, EachCommandTakesExactlyTheRowsOfItsCommands) {
  for (const OptionSpec& entry : vamor_tool::OptionTable()) {
    for (unsigned command : kCommands) {
      for (bool shortForm : {false, true}) {
        if (shortForm && entry.shortName == '\0') continue;
        const std::vector<std::string> words = Given(entry, shortForm);
        SCOPED_TRACE(std::string(vamor_tool::CommandName(command)) + " " + words[0]);
        vamor_tool::CommandLine line;
        const int status = Parse(command, words, &line);
        if ((entry.commands & command) == 0) {
          // Another row of the same name may serve this command (-o), and
          // a long name may abbreviate one of the command's own (--json
          // for --jsonl), as getopt_long takes any unambiguous prefix.
          bool other = false;
          for (const OptionSpec& s : vamor_tool::OptionTable()) {
            other |= &s != &entry && (s.commands & command) != 0 &&
                     (shortForm ? s.shortName == entry.shortName
                                : std::string(s.longName).rfind(entry.longName, 0) == 0);
          }
          if (!other) {
            EXPECT_EQ(status, 2);
          }
          continue;
        }
        if (entry.id == vamor_tool::OptionId::kHelp) {
          EXPECT_EQ(status, 0);
          continue;
        }
        EXPECT_EQ(status, -1);
        ASSERT_EQ(line.options.size(), 1u);
        EXPECT_EQ(line.options[0].id, entry.id);
        if (entry.kind == ArgumentKind::kInteger) {
          EXPECT_EQ(line.options[0].number, entry.low);
        }
      }
    }
  }
}

TEST(ToolOptions, NumbersOutsideTheirRangeAreUsageErrors) {
  for (const OptionSpec& entry : vamor_tool::OptionTable()) {
    if (entry.kind != ArgumentKind::kInteger) continue;
    for (unsigned command : kCommands) {
      if ((entry.commands & command) == 0) continue;
      SCOPED_TRACE(std::string(vamor_tool::CommandName(command)) + " --" + entry.longName);
      vamor_tool::CommandLine line;
      EXPECT_EQ(Parse(command, {std::string("--") + entry.longName, "12x"}, &line), 2);
      if (entry.low > INT_MIN) {
        EXPECT_EQ(Parse(command,
                        {std::string("--") + entry.longName, std::to_string(entry.low - 1)}, &line),
                  2);
      }
      if (entry.high < INT_MAX) {
        EXPECT_EQ(
            Parse(command, {std::string("--") + entry.longName, std::to_string(entry.high)}, &line),
            -1);
        EXPECT_EQ(
            Parse(command, {std::string("--") + entry.longName, std::to_string(entry.high + 1)},
                  &line),
            2);
      }
    }
  }
  // One --jobs row serves both commands that take it, with one message.
  const std::string sample = tool_test::SampleImages().at(0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"quality", "--jobs", "0", sample},
        std::vector<std::string>{"inspect", "--jobs", "0", "-o", "x", sample}}) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("bad --jobs value '0' (want 1..1024)"), std::string::npos) << run.err;
  }
}

// The names in the option column of a help line ("  -j, --jobs N" or
// "      --dpi N"): the short one empty when there is none; false for any
// other line. Plain code rather than std::regex, whose headers make GCC 12
// warn of uninitialised members in sanitiser builds.
bool OptionColumn(const std::string& line, std::string* shortName, std::string* longName) {
  const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  size_t at = 6;
  shortName->clear();
  if (line.size() > 6 && line.compare(0, 3, "  -") == 0 &&
      std::isalpha(static_cast<unsigned char>(line[3])) && line.compare(4, 2, ", ") == 0) {
    *shortName = line.substr(3, 1);
  } else if (line.compare(0, 6, "      ") != 0) {
    return false;
  }
  if (line.compare(at, 2, "--") != 0 || at + 2 >= line.size() || !lower(line[at + 2])) {
    return false;
  }
  size_t end = at + 3;
  while (end < line.size() && (lower(line[end]) || line[end] == '-')) ++end;
  *longName = line.substr(at + 2, end - at - 2);
  return true;
}

TEST(ToolOptions, EveryHelpListsExactlyItsCommandsRows) {
  for (unsigned command : kCommands) {
    const char* name = vamor_tool::CommandName(command);
    SCOPED_TRACE(name);
    std::set<std::string> wanted;
    for (const OptionSpec& entry : vamor_tool::OptionTable()) {
      if ((entry.commands & command) == 0) continue;
      wanted.insert(std::string("--") + entry.longName);
      if (entry.shortName != '\0') wanted.insert(std::string("-") + entry.shortName);
    }
    const ToolRun help = RunTool({name, "--help"});
    ASSERT_EQ(help.status, 0);
    // The option column of every heading's block, not the options a help
    // line mentions.
    std::set<std::string> listed;
    const std::vector<std::string> lines = tool_test::Lines(help.out);
    for (const std::string& line : lines) {
      std::string shortName, longName;
      if (!OptionColumn(line, &shortName, &longName)) continue;
      if (!shortName.empty()) {
        EXPECT_TRUE(listed.insert("-" + shortName).second) << line;
      }
      EXPECT_TRUE(listed.insert("--" + longName).second) << line;
    }
    EXPECT_EQ(listed, wanted);
  }
}

TEST(ToolOptions, ParameterByNameIsItsCode) {
  const std::string sample = tool_test::SampleImages().at(0);
  const ToolRun plain = RunTool({"extract", "--json", sample});
  ASSERT_EQ(plain.status, 0) << plain.err;
  // Pairs of the same settings, by name and by code.
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> cases = {
      {{"--param", "flowSmoothPasses=3"}, {"--param", "10012=3"}},
      {{"--param", "profile=300", "--param", "disorderPassLimit=100"},
       {"--param", "1000=300", "--param", "10000=100"}},
      {{"--param", "templateSections=2"}, {"--param", "110=2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first.at(1));
    std::vector<std::string> byName = {"extract", "--json", sample};
    std::vector<std::string> byCode = byName;
    byName.insert(byName.end(), c.first.begin(), c.first.end());
    byCode.insert(byCode.end(), c.second.begin(), c.second.end());
    const ToolRun name = RunTool(byName);
    const ToolRun code = RunTool(byCode);
    EXPECT_EQ(name.status, 0) << name.err;
    EXPECT_EQ(name.out, code.out);
    EXPECT_NE(name.out, plain.out);  // the setting took effect
  }
  for (const char* bad : {"flowSmoothPassez=3", "=3", "FlowSmoothPasses=3"}) {
    SCOPED_TRACE(bad);
    const ToolRun run = RunTool({"quality", "--param", bad, sample});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("unknown parameter name"), std::string::npos) << run.err;
    // The message names the known ones.
    for (const char* known : {"profile", "templateSections", "flowSmoothPasses", "returnScore"}) {
      EXPECT_NE(run.err.find(known), std::string::npos) << known;
    }
  }
}

}  // namespace
