/*
 * Drives both command-line parsing and the option help from one table, so a row added there is
 * accepted and documented together. Each row carries a mask of the commands it applies to, and
 * ParseCommandLine and OptionHelp skip rows outside the command they are given. Parsing leaves a
 * CommandLine with the options in the order typed, repeats included, and the operands after them.
 * Its lookup methods scan that list afresh on each call and settle repeats by position.
 */
#include "commands/option_table.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

#include "api/extract_template.h"
#include "commands/commands.h"

namespace vamor_tool {
namespace {

// The help text of --jobs spells out 1..1024 itself, so a change here has to be made there as
// well.
constexpr int kMaxJobs = 1024;

using A = ArgumentKind;
using O = OptionId;

// The rows in the order the help lists them. Rows of one long name are one
// option unless they apply to different commands with a different meaning
// (-o is a template for extract and a picture for inspect).
const std::vector<OptionSpec> kOptionTable = {
    {O::kTemplateOutput, "output", 'o', A::kText, "FILE", 0, 0,
     "write the template bytes (or --format's record) to FILE", kExtractCommand},
    {O::kPictureOutput, "output", 'o', A::kText, "FILE", 0, 0,
     "the PNG picture to write, or the folder for the\npictures of several images",
     kInspectCommand},
    {O::kRecordFormat, "format", '\0', A::kText, "F", 0, 0,
     "what -o writes: template (default), iso (ISO/IEC 19794-2:2005\nrecord), ansi (ANSI INCITS "
     "378-2004 record) or xyt text",
     kExtractCommand},
    {O::kJson, "json", '\0', A::kNone, nullptr, 0, 0, "print the features and the template as JSON",
     kExtractCommand},
    {O::kDumpBinary, "dump-binary", '\0', A::kText, "FILE", 0, 0,
     "write the binary ridge image (500 dpi) as PGM", kExtractCommand},
    {O::kDumpSkeleton, "dump-skeleton", '\0', A::kText, "FILE", 0, 0,
     "write the skeleton (500 dpi) as PGM", kExtractCommand},
    {O::kDump, "dump", '\0', A::kText, "DIR", 0, 0,
     "write every intermediate raster (500 dpi) as PGM into\nDIR with an index.json that says "
     "what each holds",
     kExtractCommand},
    {O::kHex, "hex", '\0', A::kText, "HEX", 0, 0, "the template in hexadecimal instead of a file",
     kDecodeCommand},
    {O::kSheet, "sheet", '\0', A::kText, "FILE", 0, 0, "write a contact sheet of all images as PNG",
     kInspectCommand},
    {O::kSheetColumns, "sheet-columns", '\0', A::kInteger, "N", 1, 40,
     "thumbnails per row of the sheet, 1..40 (default 6)", kInspectCommand},
    {O::kComparisons, "comparisons", 'c', A::kText, "FILE", 0, 0,
     "CSV or TSV of probe, gallery, score and genuine (1/0);\nwithout a genuine column, "
     "--identity-column or\n--name-pattern tells who is who (- reads stdin);\nwithout it every "
     "pair of the images below the PATHs\nis compared by the tool's own minutia matcher",
     kEvaluateCommand, "inputs"},
    {O::kQualities, "qualities", 'q', A::kText, "FILE", 0, 0,
     "CSV or TSV: image, then any number of quality columns;\nwithout it the images are scored "
     "as 'vamor quality'\nscores them, found under the PATHs (a name is a path\nbelow a PATH, or "
     "a file name with or without extension)",
     kEvaluateCommand, "inputs"},
    {O::kQualityColumn, "quality", '\0', A::kText, "COLUMN", 0, 0,
     "evaluate this column (repeatable; default: every column\nbut image, finger, impression, "
     "subject, dpi, ...)",
     kEvaluateCommand, "inputs"},
    {O::kLowerBetter, "lower-better", '\0', A::kText, "COLUMN", 0, 0,
     "low values of this column are good (NFIQ 1)", kEvaluateCommand, "inputs"},
    {O::kDistances, "distances", '\0', A::kNone, nullptr, 0, 0,
     "scores are distances: lower means more similar", kEvaluateCommand, "inputs"},
    {O::kIdentityColumn, "identity-column", '\0', A::kText, "COLUMN", 0, 0,
     "the subject of each image, from the quality table", kEvaluateCommand, "inputs"},
    {O::kNamePattern, "name-pattern", '\0', A::kText, "PATTERN", 0, 0,
     "the subject from the image names: FINGER and\nIMPRESSION stand for runs of letters and "
     "digits, * for\nany text (FVC: '*_FINGER_IMPRESSION')",
     kEvaluateCommand, "inputs"},
    {O::kGroup, "group", '\0', A::kText, "COLUMN", 0, 0,
     "evaluate each group (a column of either table, such as\nthe sensor) besides all pooled",
     kEvaluateCommand, "inputs"},
    {O::kGroupByFolder, "group-by-folder", '\0', A::kNone, nullptr, 0, 0,
     "each folder of the image names is a group", kEvaluateCommand, "inputs"},
    {O::kFmr, "fmr", '\0', A::kText, "RATE", 0, 0,
     "false match rate of the threshold (default 0.01;\nrepeatable, or several separated by "
     "commas)",
     kEvaluateCommand, "evaluation"},
    {O::kMaxReject, "max-reject", '\0', A::kText, "FRACTION", 0, 0, "the curve's end (default 0.3)",
     kEvaluateCommand, "evaluation"},
    {O::kResamples, "resamples", '\0', A::kInteger, "N", 0, 1000000,
     "resamples of the subjects for the 95 % intervals\n(default 1000; 0: none)", kEvaluateCommand,
     "evaluation"},
    {O::kConfidence, "confidence", '\0', A::kText, "LEVEL", 0, 0, "of the intervals (default 0.95)",
     kEvaluateCommand, "evaluation"},
    {O::kSeed, "seed", '\0', A::kText, "N", 0, 0,
     "of the resampling (fixed by default: same results\non every run)", kEvaluateCommand,
     "evaluation"},
    {O::kEvaluationJson, "json", '\0', A::kNone, nullptr, 0, 0,
     "print one JSON object instead of the summary", kEvaluateCommand, "outputs"},
    {O::kCurveCsv, "csv", '\0', A::kText, "FILE", 0, 0, "write every step of every curve as CSV",
     kEvaluateCommand, "outputs"},
    {O::kPlot, "plot", '\0', A::kText, "FILE", 0, 0,
     "draw the curves, with random and ideal, as PNG", kEvaluateCommand, "outputs"},
    {O::kPairs, "pairs", '\0', A::kText, "FILE", 0, 0,
     "compare the pairs listed in FILE (- reads stdin)", kCompareCommand},
    {O::kPairsCsv, "csv", '\0', A::kNone, nullptr, 0, 0,
     "with --pairs: comma-separated rows under a header line", kCompareCommand},
    {O::kRowsOutput, "output", 'o', A::kText, "FILE", 0, 0,
     "with --pairs: write the rows to FILE, not to stdout", kCompareCommand},
    {O::kTop, "top", 'k', A::kInteger, "K", 0, INT_MAX,
     "print the K best (default 10; 0 prints all)", kIdentifyCommand},
    {O::kJobs, "jobs", 'j', A::kInteger, "N", 1, kMaxJobs,
     "worker threads, 1..1024 (default: one per core)",
     kQualityCommand | kInspectCommand | kEvaluateCommand | kCompareCommand | kIdentifyCommand},
    {O::kFilesFrom, "files-from", '\0', A::kText, "FILE", 0, 0,
     "also score the paths listed in FILE, one per line, each\noptionally followed by a tab and "
     "its dpi\n(- reads them from standard input, scoring as they come)",
     kQualityCommand},
    {O::kNoRecursive, "no-recursive", '\0', A::kNone, nullptr, 0, 0,
     "take only the files directly in a directory", kQualityCommand},
    {O::kTable, "table", '\0', A::kNone, nullptr, 0, 0,
     "aligned columns (default when stdout is a terminal)", kQualityCommand},
    {O::kCsv, "csv", '\0', A::kNone, nullptr, 0, 0,
     "one comma-separated row per file, with a header", kQualityCommand},
    {O::kJsonl, "jsonl", '\0', A::kNone, nullptr, 0, 0, "one JSON object per file",
     kQualityCommand},
    {O::kPlain, "plain", '\0', A::kNone, nullptr, 0, 0,
     "<file>TAB<quality> (default when stdout is not a terminal)", kQualityCommand},
    {O::kScale, "scale", '\0', A::kInteger, "N", 1, 8,
     "picture pixels per image pixel, 1..8 (default: the\nlonger side reaches 600 pixels)",
     kInspectCommand},
    {O::kLayers, "layers", '\0', A::kText, "LIST", 0, 0,
     "what to draw, comma-separated, of image, heat, flow,\nsingular, minutiae (default: all)",
     kInspectCommand},
    {O::kDpi, "dpi", '\0', A::kInteger, "N", vamor::kMinDpi, vamor::kMaxDpi,
     "resolution of every image, 50..5000 (default: from the\nfile when plausible, else "
     "--default-dpi)",
     kScoringCommands},
    {O::kDefaultDpi, "default-dpi", '\0', A::kInteger, "N", vamor::kMinDpi, vamor::kMaxDpi,
     "resolution of files without a usable one (default 500)", kScoringCommands},
    {O::kFileDpi, "file-dpi", '\0', A::kText, "trust", 0, 0,
     "use every resolution a file states, placeholders such as\n72 or 96 dpi included (default: "
     "plausible ones only)",
     kScoringCommands},
    {O::kProfile, "profile", '\0', A::kInteger, "CODE", INT_MIN, INT_MAX,
     "capture profile applied first", kScoringCommands},
    {O::kParam, "param", '\0', A::kText, "CODE=VALUE", 0, 0,
     "set a parameter by its code or name, as\nflowSmoothPasses=3 (repeatable, applied in order)",
     kScoringCommands},
    {O::kCapture, "capture", '\0', A::kText, "KIND", 0, 0,
     "what the images are, for the feedback's advice: live\n(default), card, latent or "
     "contactless",
     kQualityCommand | kExtractCommand | kInspectCommand},
    {O::kSummary, "summary", '\0', A::kNone, nullptr, 0, 0,
     "print the closing summary (default: with --table, or\non stderr when stderr is a terminal)",
     kQualityCommand},
    {O::kNoSummary, "no-summary", '\0', A::kNone, nullptr, 0, 0, "never print it", kQualityCommand},
    {O::kProgress, "progress", '\0', A::kNone, nullptr, 0, 0,
     "show a progress bar on stderr (default: when stderr is\na terminal and the run takes more "
     "than a second)",
     kQualityCommand | kInspectCommand},
    {O::kNoProgress, "no-progress", '\0', A::kNone, nullptr, 0, 0, "never show it",
     kQualityCommand | kInspectCommand},
    {O::kHelp, "help", 'h', A::kNone, nullptr, 0, 0, "show this help", kEveryCommand},
};

// Each entry holds a single command bit; combined masks such as kScoringCommands have no name
// here.
const struct {
  unsigned bit;
  const char* name;
} kCommandNames[] = {{kQualityCommand, "quality"},   {kExtractCommand, "extract"},
                     {kDecodeCommand, "decode"},     {kInspectCommand, "inspect"},
                     {kEvaluateCommand, "evaluate"}, {kCompareCommand, "compare"},
                     {kIdentifyCommand, "identify"}};

// getopt_long's value for the row at `index`: above every character, so
// that a short option's character never stands for another row.
constexpr int kFirstRowValue = 256;

}  // namespace

// Accepts what strtol does in base 10, so leading white space and a sign pass and "010" is ten,
// but the whole text must be used up: "12x" fails. On false *value is left as it was.
bool ParseInt(const char* text, int* value) {
  // An empty text has to be refused here: strtol would stop at its terminator, and the test of
  // *end below would let it through as 0.
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // strtol sets errno on overflow but does not clear it on success, so an old error would
  // otherwise make a good number fail.
  errno = 0;
  long v = std::strtol(text, &end, 10);
  // Text without digits, such as "-", leaves `end` at its start and fails the first test. The
  // comparison with the int limits matters where long is wider than int; there 3000000000 raises
  // no errno.
  if (*end != '\0' || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

// Compares for equality rather than testing a mask, so `command` must be exactly one command's
// bit; anything else gives null.
const char* CommandName(unsigned command) {
  for (const auto& c : kCommandNames) {
    if (c.bit == command) return c.name;
  }
  return nullptr;
}

const std::vector<OptionSpec>& OptionTable() {
  return kOptionTable;
}

bool CommandLine::Has(OptionId id) const {
  for (const GivenOption& o : options) {
    if (o.id == id) return true;
  }
  return false;
}

// For repeatable options: keeps every text in the order given, where Text keeps the last alone.
std::vector<std::string> CommandLine::Texts(OptionId id) const {
  std::vector<std::string> texts;
  for (const GivenOption& o : options) {
    if (o.id == id) texts.push_back(o.text);
  }
  return texts;
}

// The last occurrence wins, so an option added at the end of a command line overrides an earlier
// one.
std::string CommandLine::Text(OptionId id, const std::string& otherwise) const {
  std::string text = otherwise;
  for (const GivenOption& o : options) {
    if (o.id == id) text = o.text;
  }
  return text;
}

// Meant for integer options; an option of another kind is stored with number 0, and that 0 would
// replace `otherwise`.
int CommandLine::Number(OptionId id, int otherwise) const {
  int number = otherwise;
  for (const GivenOption& o : options) {
    if (o.id == id) number = o.number;
  }
  return number;
}

// Whichever of the pair comes last decides: --progress --no-progress gives 0. With neither given
// the result is -1, which lets the caller tell "not said" from "no" and use its own default.
int CommandLine::Switch(OptionId yes, OptionId no) const {
  int chosen = -1;
  for (const GivenOption& o : options) {
    if (o.id == yes) chosen = 1;
    if (o.id == no) chosen = 0;
  }
  return chosen;
}

// Returns -1 when the command should go on; another value means that the run is over, 0 after
// printing the help and 2 after a usage error. Options are handled from left to right, so --help
// ends parsing before a bad option behind it is seen, while one in front of it is reported first.
// Except on -1, `line` may hold just part of the options.
int ParseCommandLine(unsigned command, int argc, char** argv, void (*printUsage)(std::FILE*),
                     CommandLine* line) {
  const char* name = CommandName(command);
  std::vector<option> longOptions;
  std::string shortOptions;
  for (size_t i = 0; i < kOptionTable.size(); ++i) {
    const OptionSpec& entry = kOptionTable[i];
    // Leaving out other commands' rows is what lets one name or letter serve several of them: -o
    // has a row each for extract, inspect and compare. It also means that the shortened long names
    // getopt_long accepts are matched against this command's options alone.
    if ((entry.commands & command) == 0) continue;
    const int hasArgument = entry.kind == ArgumentKind::kNone ? no_argument : required_argument;
    // The value encodes the row's index in kOptionTable, not its place in longOptions: index 2
    // becomes 258 however many rows before it were skipped. The lookup below can then subtract
    // kFirstRowValue and needs no second map.
    longOptions.push_back(
        {entry.longName, hasArgument, nullptr, kFirstRowValue + static_cast<int>(i)});
    if (entry.shortName != '\0') {
      shortOptions += entry.shortName;
      // The colon tells getopt that the letter takes an argument; without it the argument would be
      // left among the operands and optarg would be null.
      if (hasArgument == required_argument) shortOptions += ':';
    }
  }
  // getopt_long finds the end of the array by this all-zero entry.
  longOptions.push_back({nullptr, 0, nullptr, 0});
  line->options.clear();
  line->operands.clear();
  // 0, not 1: getopt forgets where it stopped in an earlier command line.
  optind = 0;
  int value;
  while ((value = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr)) !=
         -1) {
    // getopt_long has already said what was wrong with an unknown option or
    // a missing argument.
    if (value == '?' || value == ':') return UsageError(name, "");
    // The table's size stands for "no row found" until one of the two branches sets an index.
    size_t row = kOptionTable.size();
    if (value >= kFirstRowValue) {
      row = static_cast<size_t>(value - kFirstRowValue);
    } else {
      for (size_t i = 0; i < kOptionTable.size(); ++i) {
        // The command mask is needed here too, since a letter alone can match rows of several
        // commands. Within one command a letter must belong to one row, as the loop runs on and a
        // later match would replace the earlier.
        if (kOptionTable[i].shortName == value && (kOptionTable[i].commands & command) != 0)
          row = i;
      }
    }
    if (row >= kOptionTable.size()) return UsageError(name, "");
    const OptionSpec& entry = kOptionTable[row];
    if (entry.id == OptionId::kHelp) {
      printUsage(stdout);
      return 0;
    }
    // A switch has no argument, so optarg is null and must not reach the std::string. The number
    // stays 0 unless the row is an integer one.
    GivenOption given{entry.id, optarg != nullptr ? optarg : "", 0};
    // ParseInt runs first and fills given.number, which the range tests then read. Text arguments
    // are stored unchecked; their meaning is judged where they are used, as SettingsFrom does for
    // --file-dpi.
    if (entry.kind == ArgumentKind::kInteger &&
        (!ParseInt(optarg, &given.number) || given.number < entry.low ||
         given.number > entry.high)) {
      // Names the long option even if the short one was typed: -j 0 gives "bad --jobs value '0'
      // (want 1..1024)".
      std::string message = std::string("bad --") + entry.longName + " value '" + optarg + "'";
      // A row open to the whole int range, like --profile, has no limits worth printing.
      if (entry.low != INT_MIN || entry.high != INT_MAX) {
        message += " (want " + std::to_string(entry.low) + ".." + std::to_string(entry.high) + ")";
      }
      return UsageError(name, message);
    }
    line->options.push_back(std::move(given));
  }
  // By now getopt_long has moved the operands behind the options in argv, so those typed between
  // options are found here too. A "--" ends the options, which is how an operand starting with '-'
  // gets through.
  for (int i = optind; i < argc; ++i) line->operands.push_back(argv[i]);
  return -1;
}

// Follows the table's order, so moving a row there moves it in the help.
std::string OptionHelp(unsigned command) {
  constexpr size_t kHelpColumn = 25;
  std::string text;
  const char* heading = nullptr;
  for (const OptionSpec& entry : kOptionTable) {
    if ((entry.commands & command) == 0) continue;
    const char* own = entry.heading != nullptr ? entry.heading : "options";
    // A heading is printed when it differs from that of the row before, so rows under one heading
    // must stand together in the table or it appears twice. For evaluate this gives inputs,
    // evaluation, outputs and then the default "options". The comparison is by content, as equal
    // literals need not share an address.
    if (heading == nullptr || std::string(heading) != own) {
      text += std::string(heading != nullptr ? "\n" : "") + own + ":\n";
      heading = own;
    }
    std::string left = "  ";
    // Four blanks stand in for a missing "-x, ", which keeps the long names in one column.
    left += entry.shortName != '\0' ? std::string("-") + entry.shortName + ", " : "    ";
    left += std::string("--") + entry.longName;
    // Example: "  -j, --jobs N" is 14 characters long and gets 11 blanks to reach column 25, while
    // "      --identity-column COLUMN" has 30 and gets two.
    if (entry.argument != nullptr) left += std::string(" ") + entry.argument;
    // A long option and its argument may reach the help column; its help
    // then starts two spaces after it.
    left += left.size() < kHelpColumn ? std::string(kHelpColumn - left.size(), ' ') : "  ";
    text += left;
    // Help strings are not wrapped here: they break where the table has a newline, and the lines
    // after it are indented to the help column.
    for (const char* c = entry.help; *c != '\0'; ++c) {
      text += *c;
      if (*c == '\n') text.append(kHelpColumn, ' ');
    }
    text += '\n';
  }
  return text;
}

}  // namespace vamor_tool
