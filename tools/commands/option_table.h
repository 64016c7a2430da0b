// The tool's options, in one table: each row names an option (long and short
// form, its argument and the range of a number), its line of help and the
// commands it applies to. Every command's parser and its help's option list
// are made from it, and the man page is checked against the help; an option
// shared by commands is one row.
//
// A new option is a row of kOptionTable (option_table.cpp) and an OptionId
// for the command to ask the parsed CommandLine about. A new command is a bit
// of CommandBit with its name in kCommandNames, and its rows.
#pragma once

#include <climits>
#include <cstdio>
#include <string>
#include <vector>

namespace vamor_tool {

// The commands an option applies to, one bit each.
enum CommandBit : unsigned {
  kQualityCommand = 1u << 0,
  kExtractCommand = 1u << 1,
  kDecodeCommand = 1u << 2,
  kInspectCommand = 1u << 3,
  kEvaluateCommand = 1u << 4,
  kCompareCommand = 1u << 5,
  kIdentifyCommand = 1u << 6,
};
// The commands that score images and so take the resolution and parameter
// options.
constexpr unsigned kScoringCommands = kQualityCommand | kExtractCommand | kInspectCommand |
                                      kEvaluateCommand | kCompareCommand | kIdentifyCommand;
constexpr unsigned kEveryCommand = kScoringCommands | kDecodeCommand;

// The name of a command bit ("quality"), null for a value that is not one bit.
const char* CommandName(unsigned command);

enum class OptionId {
  kHelp,
  kTemplateOutput,
  kPictureOutput,
  kRecordFormat,
  kJson,
  kDumpBinary,
  kDumpSkeleton,
  kDump,
  kHex,
  kSheet,
  kSheetColumns,
  kJobs,
  kFilesFrom,
  kNoRecursive,
  kTable,
  kCsv,
  kJsonl,
  kPlain,
  kScale,
  kLayers,
  kDpi,
  kDefaultDpi,
  kFileDpi,
  kProfile,
  kParam,
  kCapture,
  kSummary,
  kNoSummary,
  kProgress,
  kNoProgress,
  kComparisons,
  kQualities,
  kQualityColumn,
  kLowerBetter,
  kDistances,
  kIdentityColumn,
  kNamePattern,
  kGroup,
  kGroupByFolder,
  kFmr,
  kMaxReject,
  kResamples,
  kConfidence,
  kSeed,
  kEvaluationJson,
  kCurveCsv,
  kPlot,
  kPairs,
  kPairsCsv,
  kRowsOutput,
  kTop,
};

enum class ArgumentKind {
  kNone,     // a switch
  kText,     // any text
  kInteger,  // a whole number within [low, high]
};

struct OptionSpec {
  OptionId id;
  const char* longName;  // without the leading dashes
  char shortName;        // '\0' when the option has none
  ArgumentKind kind;
  const char* argument;  // the argument as help names it ("N", "FILE"); null for a switch
  int low, high;         // the range of an integer argument
  const char* help;      // its help; each '\n' starts a line under the first
  unsigned commands;     // CommandBit values
  // The heading the help lists the option under, "options" when null; the
  // rows of one heading stand together in the table.
  const char* heading = nullptr;
};

const std::vector<OptionSpec>& OptionTable();

// A whole decimal int, nothing before or after it; false for anything else.
bool ParseInt(const char* text, int* value);

// One option as given on the command line.
struct GivenOption {
  OptionId id;
  std::string text;  // its argument as given, empty for a switch
  int number = 0;    // an integer argument's value
};

// A command line parsed by the table: the options in the order given, and
// the operands.
struct CommandLine {
  std::vector<GivenOption> options;
  std::vector<std::string> operands;

  bool Has(OptionId id) const;
  // The arguments of a repeatable option, in order.
  std::vector<std::string> Texts(OptionId id) const;
  // The last argument of an option, or `otherwise` when it was not given.
  std::string Text(OptionId id, const std::string& otherwise) const;
  int Number(OptionId id, int otherwise) const;
  // Which of a pair of opposite switches (--progress, --no-progress) was given
  // last: 1 for `yes`, 0 for `no`, -1 for neither.
  int Switch(OptionId yes, OptionId no) const;
};

// Parses argv (argv[0] the command's name, "vamor quality") by the table's
// rows for `command`. Returns -1 with *line filled to go on; otherwise the
// exit status: 0 after --help printed the usage, 2 after a usage error
// (an unknown option, a missing argument, a number out of range).
int ParseCommandLine(unsigned command, int argc, char** argv, void (*printUsage)(std::FILE*),
                     CommandLine* line);

// The help lines of every option of `command`, in table order, each run of
// rows under its heading ("options:", "inputs:").
std::string OptionHelp(unsigned command);

}  // namespace vamor_tool
