// vamor evaluate: the options, the inputs (tables read, or images scored),
// the evaluation and its outputs.
#include "commands/evaluate_command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unordered_map>
#include <vector>

#include "batch/batch_inputs.h"
#include "batch/name_escaping.h"
#include "commands/commands.h"
#include "commands/extraction_run.h"
#include "commands/matcher_comparisons.h"
#include "commands/option_table.h"
#include "commands/quality_scoring.h"
#include "comparison_input.h"
#include "delimited_text.h"
#include "evaluation_report.h"
#include "image_reader.h"
#include "name_pattern.h"
#include "output/checked_output.h"
#include "output/output_files.h"

namespace vamor_tool {

using vamor_evaluate::EvaluationInput;
using vamor_evaluate::EvaluationOptions;
using vamor_evaluate::InputError;
using vamor_evaluate::InputOptions;

// Measures how well the qualities of images predict a matcher's false non-matches, and prints the
// outcome as text or JSON. RunEvaluation drives the work: ParseOptions fills one EvaluateOptions,
// then comparisons and qualities, each read from a table or computed from the images, are gathered
// in one EvaluationInput. FinishInput must run on that input before Evaluate does. Image names,
// their table lines, the files found and their scores are matched by index alone, so no step may
// reorder one of them. The CSV and plot files are claimed before images are matched or scored, and
// written after the evaluation.
void PrintEvaluateUsage(std::FILE* out) {
  std::fputs(
      "usage: vamor evaluate --comparisons FILE [--qualities FILE] [OPTIONS] [PATH...]\n"
      "       vamor evaluate --name-pattern PATTERN [OPTIONS] PATH...\n"
      "\n"
      "Error versus reject: how well the qualities of the images predict the\n"
      "false non-matches of a matcher. At a false match rate the threshold is\n"
      "fixed from the impostor scores; the genuine comparisons are rejected from\n"
      "the worst pair quality (the worse of the two images) up, and the false\n"
      "non-match rate among those kept is reported. The area under that curve,\n"
      "divided by the rate with nothing rejected, is 1.0 for rejection at random\n"
      "and lower when the quality finds the failures.\n"
      "\n",
      out);
  std::fputs(OptionHelp(kEvaluateCommand).c_str(), out);
  std::fputs(
      "\n"
      "A table that cannot be read is refused with its file and line. Exit status:\n"
      "0 done, 1 bad input or an output lost, 2 usage error.\n",
      out);
}

namespace {

// Filled by ParseOptions; the initial values here, and those inside the two nested option structs,
// stand for whatever the command line leaves out.
struct EvaluateOptions {
  std::string comparisons;
  std::string qualities;
  // Has two roles: with a comparison table these are the roots under which its image names are
  // looked up, without one they hold the images to match against each other.
  std::vector<std::string> paths;
  InputOptions input;
  EvaluationOptions evaluation;
  bool fmrGiven = false;
  bool json = false;
  std::string csv;
  std::string plot;
  // hardware_concurrency may return 0 when the count is unknown; the max keeps at least one job.
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  ExtractionSettings settings;
};

// The lower bound is always excluded and the upper one by choice: with 0, 1 and highIncluded
// false, 0.5 passes while 0 and 1 do not. A NaN fails as well, since every comparison with it is
// false.
bool ParseFraction(const char* text, double low, double high, bool highIncluded, double* value) {
  return vamor_evaluate::ParseNumber(text, value) && *value > low &&
         (highIncluded ? *value <= high : *value < high);
}

bool ParseCount(const char* text, unsigned long long limit, unsigned long long* value) {
  // strtoull would skip leading blanks and accept a sign, turning "-1" into the largest value;
  // asking for a digit first refuses these and empty text.
  if (*text < '0' || *text > '9') return false;
  // strtoull sets errno on overflow but does not reset it on success, so an earlier error would
  // otherwise look like an overflow here.
  errno = 0;
  char* end = nullptr;
  *value = std::strtoull(text, &end, 10);
  // The end test refuses trailing characters, as in "12x", where strtoull stops at the x and still
  // gives 12.
  return errno == 0 && *end == '\0' && *value <= limit;
}

// Parses the command line into *o; -1 to go on, else the exit status.
int ParseOptions(int argc, char** argv, EvaluateOptions* o) {
  CommandLine line;
  const int status = ParseCommandLine(kEvaluateCommand, argc, argv, PrintEvaluateUsage, &line);
  if (status >= 0) return status;
  std::string error;
  if (!SettingsFrom(line, &o->settings, &error)) return UsageError("evaluate", error);
  o->comparisons = line.Text(OptionId::kComparisons, "");
  o->qualities = line.Text(OptionId::kQualities, "");
  o->input.qualityColumns = line.Texts(OptionId::kQualityColumn);
  o->input.lowerBetter = line.Texts(OptionId::kLowerBetter);
  // One flag sets both structs, so that the reading of the scores and their evaluation cannot
  // disagree on it.
  o->input.distances = o->evaluation.distances = line.Has(OptionId::kDistances);
  o->input.identityColumn = line.Text(OptionId::kIdentityColumn, "");
  o->input.namePattern = line.Text(OptionId::kNamePattern, "");
  o->input.groupColumn = line.Text(OptionId::kGroup, "");
  o->input.groupByFolder = line.Has(OptionId::kGroupByFolder);
  o->json = line.Has(OptionId::kEvaluationJson);
  o->csv = line.Text(OptionId::kCurveCsv, "");
  o->plot = line.Text(OptionId::kPlot, "");
  o->jobs = line.Number(OptionId::kJobs, o->jobs);
  o->evaluation.resamples = static_cast<size_t>(
      line.Number(OptionId::kResamples, static_cast<int>(o->evaluation.resamples)));
  // Every --fmr adds its rates (several separated by commas) in place of
  // the default.
  const std::vector<std::string> fmrs = line.Texts(OptionId::kFmr);
  o->fmrGiven = !fmrs.empty();
  // The default rates go only when --fmr was given; the rates of repeated options then add up in
  // one list.
  if (o->fmrGiven) o->evaluation.fmrs.clear();
  double number = 0;
  for (const std::string& argument : fmrs) {
    size_t start = 0;
    // The test is <= so that a trailing comma is not silently dropped. For "0.01," the first part
    // ends at 4 and start becomes 5, the size, so an empty part is still handed to ParseFraction.
    // Without a trailing comma, start ends at size + 1 and the loop stops.
    while (start <= argument.size()) {
      size_t comma = argument.find(',', start);
      if (comma == std::string::npos) comma = argument.size();
      std::string part = argument.substr(start, comma - start);
      if (!ParseFraction(part.c_str(), 0, 1, false, &number)) {
        return UsageError("evaluate", "bad --fmr value '" + part + "' (want above 0, below 1)");
      }
      o->evaluation.fmrs.push_back(number);
      start = comma + 1;
    }
  }
  // A fraction above 0 and below 1 (or at most 1); the name of the option
  // and what it wants in the message otherwise.
  const auto fraction = [&](OptionId id, const char* name, bool oneIncluded, double* value) {
    // An absent option counts as success and leaves the default in *value. On failure the message
    // is left in `error`, and the || below stops at the first bad option, so that message is the
    // one shown.
    if (!line.Has(id)) return true;
    const std::string argument = line.Text(id, "");
    if (ParseFraction(argument.c_str(), 0, 1, oneIncluded, value)) return true;
    error = std::string("bad --") + name + " value '" + argument + "' (want above 0, " +
            (oneIncluded ? "at most 1)" : "below 1)");
    return false;
  };
  if (!fraction(OptionId::kMaxReject, "max-reject", true, &o->evaluation.maxReject) ||
      !fraction(OptionId::kConfidence, "confidence", false, &o->evaluation.confidence)) {
    return UsageError("evaluate", error);
  }
  if (line.Has(OptionId::kSeed)) {
    const std::string argument = line.Text(OptionId::kSeed, "");
    unsigned long long seed = 0;
    // The limit is the largest unsigned long long, so any value that fits is taken and only
    // overflow or stray characters are refused.
    if (!ParseCount(argument.c_str(), ~0ull, &seed)) {
      return UsageError("evaluate", "bad --seed value '" + argument + "'");
    }
    o->evaluation.seed = seed;
  }
  o->paths = line.operands;
  if (o->comparisons.empty() && o->paths.empty()) {
    return UsageError("evaluate",
                      "no comparison file given (--comparisons FILE), nor images to compare");
  }
  if (o->comparisons.empty() && o->input.namePattern.empty() && o->input.identityColumn.empty()) {
    return UsageError("evaluate",
                      "comparing the images needs their subjects: give --name-pattern or "
                      "--identity-column");
  }
  if (!o->input.identityColumn.empty() && o->qualities.empty()) {
    return UsageError("evaluate", "--identity-column names a column of the --qualities table");
  }
  if (!o->input.groupColumn.empty() && o->input.groupByFolder) {
    return UsageError("evaluate", "choose one of --group and --group-by-folder");
  }
  // The pattern object is built only to test the pattern and is then dropped. This call runs
  // outside the try block of RunEvaluation, so an InputError has to be caught here, where it
  // becomes a usage error instead of a failure with status 1.
  if (!o->input.namePattern.empty()) {
    try {
      vamor_evaluate::NamePattern check(o->input.namePattern);
    } catch (const InputError& e) {
      return UsageError("evaluate", e.what());
    }
  }
  // Without a quality table or without a comparison table images must be extracted, so the
  // settings are tried out now and the context thrown away. With both tables given no image is
  // opened and the check is skipped.
  if ((o->qualities.empty() || o->comparisons.empty()) && !MakeContext(o->settings, {}, &error)) {
    return UsageError("evaluate", error);
  }
  o->evaluation.threads = static_cast<unsigned>(o->jobs);
  return -1;
}

// The whole of a table file, or of standard input for "-".
bool ReadTable(const std::string& path, std::string* text, std::string* error) {
  if (path == "-") {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) text->append(buffer, n);
    // fread returns 0 both at the end and on an error, so only ferror tells a complete table from
    // a cut one.
    if (std::ferror(stdin)) {
      *error = "standard input: cannot read";
      return false;
    }
    return true;
  }
  std::vector<uint8_t> bytes;
  // The limit of 1 << 34 bytes is 16 GiB.
  if (!ReadRegularFile(path, int64_t{1} << 34, &bytes, error)) {
    *error = EscapedName(path) + ": " + *error;
    return false;
  }
  text->assign(bytes.begin(), bytes.end());
  return true;
}

// stat follows symbolic links, so a link to a regular file counts as one, while a folder or a
// dangling link does not.
bool IsRegularFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The image files that the names of the comparisons stand for: a path
// below one of `roots` (with or without its extension), a file name found
// once below them, or, without roots, the name itself as a path.
class ImageFinder {
 public:
  // Each file is entered under several keys. For root "db" and file "db/a/1.png" they are
  // "db/a/1.png", "a/1.png", "a/1" and whatever NameStem makes of the path. Adding the same file
  // twice under one key is harmless, as Add only treats differing files as a clash.
  explicit ImageFinder(const std::vector<std::string>& roots) : rooted_(!roots.empty()) {
    for (const std::string& root : roots) {
      for (const BatchInput& input : ExpandInputs({root})) {
        if (!input.error.empty()) {
          const std::string why = EscapedName(input.path) + ": " + input.error;
          // The causes are joined with "; " and the loop goes on, so one message names each input
          // that failed.
          missing_ += missing_.empty() ? why : "; " + why;
          continue;
        }
        const std::string& file = input.path;
        Add(file, file);
        // A root that is itself the image has no relative part: its path is as long as the root,
        // so only the full path and the stem are entered.
        if (file.size() > root.size() + 1 && file.compare(0, root.size(), root) == 0) {
          std::string relative = file.substr(root.size());
          while (!relative.empty() && relative[0] == '/') relative.erase(0, 1);
          Add(relative, file);
          Add(WithoutExtension(relative), file);
        }
        Add(vamor_evaluate::NameStem(file), file);
      }
    }
  }

  // Why a root gave no files, empty when each gave some.
  const std::string& missing() const { return missing_; }

  // The file of `name`; empty when none or several.
  std::string Find(const std::string& name) const {
    if (!rooted_) {
      if (IsRegularFile(name)) return name;
      // The order of this list decides when several files fit: with both "x.png" and "x.tif"
      // present, "x" gives "x.png". The name exactly as written was already tried above.
      for (const char* ext :
           {".pgm", ".png", ".tif", ".tiff", ".jpg", ".jpeg", ".bmp", ".wsq", ".jp2", ".j2k"}) {
        if (IsRegularFile(name + ext)) return name + ext;
      }
      return "";
    }
    // The full name is tried before its stem. If the full name is a key that Add has emptied as
    // ambiguous, the empty string is returned at once and the stem is not tried.
    for (const std::string& key : {name, vamor_evaluate::NameStem(name)}) {
      auto found = files_.find(key);
      if (found != files_.end()) return found->second;
    }
    return "";
  }

 private:
  static std::string WithoutExtension(const std::string& path) {
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: "v1.2/scan" is returned whole, while
    // "v1.2/scan.png" loses ".png".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path;
    return path.substr(0, dot);
  }
  void Add(const std::string& key, const std::string& file) {
    // emplace leaves an existing entry alone, so a key once emptied stays empty: of three files
    // with the same stem, the third finds "" and does not become the answer.
    auto [at, fresh] = files_.emplace(key, file);
    if (!fresh && at->second != file) at->second.clear();  // ambiguous
  }
  bool rooted_;
  std::unordered_map<std::string, std::string> files_;
  std::string missing_;
};

// The image files of the comparisons' names. False with *error naming the
// first name that was not found.
bool FindImages(const EvaluateOptions& o, const EvaluationInput& input,
                std::vector<std::string>* files, std::string* error) {
  ImageFinder finder(o.paths);
  if (!finder.missing().empty()) {
    *error = finder.missing();
    return false;
  }
  // Sized to the images up front so that (*files)[i], images[i] and imageLine[i] speak of the same
  // image; ScoreImages relies on the same indexes.
  files->assign(input.images.size(), std::string());
  for (size_t i = 0; i < files->size(); ++i) {
    (*files)[i] = finder.Find(input.images[i]);
    if ((*files)[i].empty()) {
      *error = input.comparisonSource + " line " + std::to_string(input.imageLine[i]) +
               ": image '" + input.images[i] + "' has no quality: " +
               (o.paths.empty() ? "no such file (name the folders of the images, or --qualities)"
                                : "found in no PATH, or in several");
      return false;
    }
  }
  return true;
}

// The images scored as `vamor quality` scores them: the column
// "vamor_quality". False with *error naming the first image not scored.
bool ScoreImages(const EvaluateOptions& o, const std::vector<std::string>& files,
                 EvaluationInput* input, std::string* error) {
  std::vector<ScoreRow> rows = ScoreQualities(files, o.settings, o.jobs);
  vamor_evaluate::QualityColumn column;
  column.name = "vamor_quality";
  column.values.resize(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    // The size test comes first because rows[i] may not be read past the end; a missing row is
    // reported as "not scored".
    if (i >= rows.size() || !rows[i].ok()) {
      *error = input->comparisonSource + " line " + std::to_string(input->imageLine[i]) +
               ": image '" + input->images[i] + "' has no quality: " + EscapedName(files[i]) +
               ": " + (i < rows.size() ? rows[i].error : "not scored");
      return false;
    }
    column.values[i] = rows[i].quality;
  }
  // The column is added only once every file has a score, so a failure above leaves the input
  // without a partly filled column.
  vamor_evaluate::AddQualityColumn(std::move(column), input);
  return true;
}

// Returns 1 so that a caller can print the cause and leave in one statement.
int Fail(const std::string& message) {
  std::fprintf(stderr, "vamor evaluate: %s\n", message.c_str());
  return 1;
}

}  // namespace

// Looks at the raw arguments, without parsing them. It stops at "--", after which a word "--plot"
// would be an operand. The 7 is the length of "--plot=", so "--plot=a.png" counts and "--plots"
// does not.
bool EvaluationWantsPlot(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--plot") == 0 || std::strncmp(argv[i], "--plot=", 7) == 0) {
      return true;
    }
  }
  return false;
}

int RunEvaluation(int argc, char** argv, EvaluationPlotter plotter) {
  EvaluateOptions o;
  const int parsed = ParseOptions(argc, argv, &o);
  if (parsed >= 0) return parsed;
  // Tested before any table is read, so that a long run cannot end with a plot that nothing can
  // draw.
  if (!o.plot.empty() && plotter == nullptr) return Fail("this build cannot draw plots");

  EvaluationInput input;
  vamor_evaluate::Evaluation evaluation;
  RunOutputs outputs;
  OutputFile csvFile, plotFile;
  std::string error;
  // An InputError raised anywhere in this block ends as one line on stderr with status 1. The
  // objects needed for writing the outputs are declared above it because they are used after it.
  try {
    std::string text;
    std::vector<std::string> images;
    if (o.comparisons.empty()) {
      // The matcher compares every image below the PATHs.
      for (const BatchInput& found : ExpandInputs(o.paths)) {
        if (!found.error.empty()) return Fail(EscapedName(found.path) + ": " + found.error);
        images.push_back(found.path);
      }
      if (images.size() < 2) return Fail("fewer than two images to compare");
    } else {
      if (!ReadTable(o.comparisons, &text, &error)) return Fail(error);
      const std::string source = o.comparisons == "-" ? "standard input" : o.comparisons;
      vamor_evaluate::ReadComparisons(text, source, o.input, &input);
      // With both tables given, `images` stays empty: the names in the comparisons are then only
      // labels and need not exist as files.
      if (o.qualities.empty() && !FindImages(o, input, &images, &error)) return Fail(error);
    }

    // The outputs are claimed before any work: none may be an input.
    if (!o.comparisons.empty()) outputs.AddInput(o.comparisons);
    // Covers the inputs as well as the outputs: tables and images are registered first, so that
    // the claims below can be checked against them.
    if (!o.qualities.empty()) outputs.AddInput(o.qualities);
    for (const std::string& image : images) outputs.AddInput(image);
    if (!o.csv.empty() && !outputs.ClaimFile(o.csv, "the --csv output", &csvFile, &error)) {
      return Fail(EscapedName(o.csv) + ": " + error);
    }
    if (!o.plot.empty() && !outputs.ClaimFile(o.plot, "the --plot output", &plotFile, &error)) {
      return Fail(EscapedName(o.plot) + ": " + error);
    }

    if (o.comparisons.empty()) {
      size_t unmatched = 0;
      if (!CompareImages(images, o.settings, o.jobs, &input, &unmatched, &error)) {
        return Fail(error);
      }
      if (unmatched > 0) {
        std::fprintf(stderr,
                     "vamor evaluate: %zu image%s no minutiae the matcher can take; %s "
                     "comparisons score 0\n",
                     unmatched, unmatched == 1 ? " has" : "s have",
                     unmatched == 1 ? "its" : "their");
      }
      // A quality table given beside the images takes the place of the scores.
      if (!o.qualities.empty()) input.qualities.clear();
    }
    // The qualities have three sources: the table when given, ScoreImages when only comparisons
    // were given, and otherwise what CompareImages has already put in the input, in which case
    // neither branch runs.
    if (!o.qualities.empty()) {
      // ReadTable appends when it reads standard input, so the text of the comparison table must
      // go first.
      text.clear();
      if (!ReadTable(o.qualities, &text, &error)) return Fail(error);
      vamor_evaluate::ReadQualities(text, o.qualities == "-" ? "standard input" : o.qualities,
                                    o.input, &input);
    } else if (!o.comparisons.empty() && !ScoreImages(o, images, &input, &error)) {
      return Fail(error);
    }
    // Comes after both comparisons and qualities are in place, whatever their source, and before
    // Evaluate reads the input.
    vamor_evaluate::FinishInput(o.input, &input);
    evaluation = vamor_evaluate::Evaluate(input, o.evaluation);
  } catch (const InputError& e) {
    return Fail(e.what());
  }

  // From here on a failure is remembered rather than returned: if the CSV cannot be written, the
  // plot is still tried and the report still printed, and the command ends through FinishStdout
  // with status 1.
  int status = 0;
  if (!o.csv.empty() &&
      !outputs.WriteText(csvFile, vamor_evaluate::CurvesCsv(evaluation), &error)) {
    status = Fail(EscapedName(o.csv) + ": " + error);
  }
  if (!o.plot.empty() &&
      !outputs.Write(
          plotFile,
          [&](OutputSink* sink, std::string* why) { return plotter(evaluation, sink, why); },
          &error)) {
    status = Fail(EscapedName(o.plot) + ": " + error);
  }
  WriteStdout(o.json ? vamor_evaluate::EvaluationJson(evaluation)
                     : vamor_evaluate::EvaluationText(evaluation));
  return FinishStdout(status);
}

}  // namespace vamor_tool
