// vamor compare and vamor identify: similarity scores of prints read from
// images, templates, minutia records and xyt files.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "batch/batch_report.h"
#include "batch/name_escaping.h"
#include "commands/commands.h"
#include "commands/compared_prints.h"
#include "commands/extraction_run.h"
#include "commands/option_table.h"
#include "output/checked_output.h"
#include "output/output_files.h"

namespace vamor_tool {

namespace {

const char kInputsHelp[] =
    "Each print may be an image (extracted under the options below, at its\n"
    "resolution by the usual rule), a template written by 'vamor extract -o', an\n"
    "ISO/IEC 19794-2:2005 or ANSI INCITS 378-2004 finger minutia record, or an xyt\n"
    "file (\"x y theta [quality]\" lines in NBIS's frame, its pixels taken at --dpi,\n"
    "else at --default-dpi).\n"
    "\n"
    "The score is 0 when nothing of one print is found in the other, grows with the\n"
    "minutiae the two share and is 10000 for the same print; compare A B and\n"
    "compare B A give the same score. Measured on public images (FVC2000 and one\n"
    "more set), a score of 2100 or more is reached by 1 % of the pairs of\n"
    "different fingers, 2700 by 0.1 % and 3500 by fewer than 0.01 %\n"
    "(docs/compare.md).\n"
    "\n";

}  // namespace

void PrintCompareUsage(std::FILE* out) {
  std::fputs(
      "usage: vamor compare [OPTIONS] PRINT PRINT\n"
      "       vamor compare [OPTIONS] --pairs FILE [--csv] [-o OUT]\n"
      "\n"
      "Prints the similarity score of two fingerprints, or with --pairs the score\n"
      "of every pair listed in FILE (one \"PROBE<TAB>GALLERY\" line each) as a\n"
      "\"probe<TAB>gallery<TAB>score\" row, in the order of the list; each file is\n"
      "read and extracted once per run. A pair whose print cannot be read gets an\n"
      "empty score, and the cause is printed on stderr.\n"
      "\n",
      out);
  std::fputs(kInputsHelp, out);
  // The options are chosen from the option table by command, so the usage text above does not list
  // them itself.
  std::fputs(OptionHelp(kCompareCommand).c_str(), out);
}

void PrintIdentifyUsage(std::FILE* out) {
  std::fputs(
      "usage: vamor identify [OPTIONS] PROBE GALLERY...\n"
      "\n"
      "Compares the probe with every gallery print (files, or folders whose files are\n"
      "taken in name order) and prints the best as \"rank<TAB>score<TAB>file\" lines,\n"
      "highest score first (ties in gallery order). A gallery file that cannot be\n"
      "read is reported on stderr and left out.\n"
      "\n",
      out);
  std::fputs(kInputsHelp, out);
  std::fputs(OptionHelp(kIdentifyCommand).c_str(), out);
}

namespace {

// hardware_concurrency may return 0 when the count is unknown; that becomes one job.
int DefaultJobs() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Runs work(i) for i in 0..count-1 on up to `jobs` threads; `work` must not
// throw. A thread that cannot be started leaves its share to the others and
// to the calling thread, which works too.
template <typename Work>
void ParallelFor(size_t count, int jobs, const Work& work) {
  // No more workers than items, and at least one job: 3 items with 8 jobs give 3 workers, which
  // are 2 new threads and the caller. With no items this is 0, which is why the reserve below
  // tests before subtracting 1.
  const size_t workers = std::min<size_t>(count, static_cast<size_t>(std::max(jobs, 1)));
  std::atomic<size_t> next{0};
  auto run = [&]() {
    // fetch_add hands each index to exactly one worker, whichever is free next, so slow items do
    // not hold up a fixed share. A worker stops at its first index past the end.
    for (size_t i; (i = next.fetch_add(1)) < count;) work(i);
  };
  std::vector<std::thread> threads;
  try {
    // Reserving first means that adding a thread never has to grow the vector. If the reserve
    // itself fails, no thread is started and the caller does all the work.
    threads.reserve(workers > 1 ? workers - 1 : 0);
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(run);
  } catch (const std::exception&) {
    // Fewer threads: the work is the same.
  }
  run();
  // The threads use `next` and `work` by reference, so they must end before this returns;
  // destroying a thread that was not joined would also terminate the program.
  for (std::thread& t : threads) t.join();
}

// Prints read once each, in parallel; a failed one keeps its cause.
struct LoadedPrints {
  // The three vectors run in parallel: entry i of each belongs to the same print. The caller fills
  // paths, and Load sizes the other two to match.
  std::vector<std::string> paths;
  std::vector<ComparedPrint> prints;
  std::vector<std::string> errors;  // "" when the print was read

  void Load(const ExtractionSettings& settings, vamor::ExtractContext* context, int jobs) {
    // Both vectors get their full size before the threads start. Each worker then writes only to
    // its own element, so no lock is needed, and nothing may resize them during the run.
    prints.assign(paths.size(), ComparedPrint());
    errors.assign(paths.size(), std::string());
    ParallelFor(paths.size(), jobs, [&](size_t i) {
      std::string error;
      try {
        if (!LoadComparedPrint(paths[i], settings, context, &prints[i], &error)) {
          // An empty error means the print was read, so a failure that gives no cause needs some
          // text or it would pass for a success.
          errors[i] = error.empty() ? "cannot be compared" : error;
        }
      } catch (const std::bad_alloc&) {
        // The exception is caught here because ParallelFor's work must not throw; running out of
        // memory fails this print alone.
        errors[i] = "out of memory";
      }
    });
  }

  // Runs after Load has finished rather than inside the workers, so the messages come out in path
  // order whatever the number of jobs.
  void ReportFailures() const {
    for (size_t i = 0; i < paths.size(); ++i) {
      if (!errors[i].empty()) {
        std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(paths[i]).c_str(), errors[i].c_str());
      }
    }
  }
};

struct CommonOptions {
  ExtractionSettings settings;
  int jobs = DefaultJobs();
};

// Parses the command line of `command` by the option table: the shared
// options into *o, the command's own left in *line. -1 to go on, else the
// exit status.
int ParseArguments(unsigned command, int argc, char** argv, void (*usage)(std::FILE*),
                   CommandLine* line, CommonOptions* o) {
  const int status = ParseCommandLine(command, argc, argv, usage, line);
  if (status >= 0) return status;
  std::string error;
  // Options that parse one by one can still be refused when they are turned into settings; that is
  // a usage error too, with status 2.
  if (!SettingsFrom(*line, &o->settings, &error)) return UsageError(CommandName(command), error);
  o->jobs = line->Number(OptionId::kJobs, o->jobs);
  return -1;
}

// The pairs of a --pairs file: "PROBE<TAB>GALLERY" lines; lines that are
// empty or hold only spaces are skipped (a line with a tab is meant as a
// pair). False with *error naming the line, or when no pair is listed.
bool ReadPairs(const std::string& path, std::vector<std::pair<std::string, std::string>>* pairs,
               std::string* error) {
  std::ifstream file;
  if (path != "-") {
    file.open(path, std::ios::binary);
    if (!file) {
      *error = "cannot open the --pairs file " + EscapedName(path);
      return false;
    }
  }
  std::istream& in = path == "-" ? std::cin : file;
  std::string line;
  // Skipped lines are counted as well, so the number in a message matches the line in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    const size_t tab = line.find('\t');
    // A pair needs exactly one tab with text on both sides. A NUL is refused because a name
    // holding one would be cut short wherever it is used as a C string.
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size() ||
        line.find('\t', tab + 1) != std::string::npos || line.find('\0') != std::string::npos) {
      *error = "line " + std::to_string(number) + " of " + EscapedName(path) +
               ": expected PROBE<TAB>GALLERY";
      return false;
    }
    pairs->emplace_back(line.substr(0, tab), line.substr(tab + 1));
  }
  // Reaching the end of the input does not set bad, so this catches real read errors and keeps a
  // partly read list from being used.
  if (in.bad()) {
    *error = "cannot read the --pairs file " + EscapedName(path);
    return false;
  }
  if (pairs->empty()) {
    *error = "no pairs in the --pairs file " + EscapedName(path);
    return false;
  }
  return true;
}

int ComparePairs(const CommonOptions& o, const std::string& pairsPath, bool csv,
                 const std::string& outPath) {
  std::string error;
  // Made before the list is read, so settings that do not work end as a usage error (2), while a
  // bad list ends as a failed input (1).
  ContextPtr context = MakeContext(o.settings, {}, &error);
  if (!context) return UsageError("compare", error);
  std::vector<std::pair<std::string, std::string>> pairs;
  if (!ReadPairs(pairsPath, &pairs, &error)) {
    std::fprintf(stderr, "vamor: %s\n", error.c_str());
    return 1;
  }
  RunOutputs outputs;
  OutputFile out;
  // The list file and, in the loop below, each distinct print are registered before ClaimFile is
  // called, so the output is claimed with all the inputs known. Keep that order.
  if (pairsPath != "-") outputs.AddInput(pairsPath);
  LoadedPrints loaded;
  // Maps each name to its position in loaded.paths, so a print listed in many pairs is loaded
  // once. The pairs (a, b) and (a, c) give the paths a, b, c and the index pairs (0, 1) and (0,
  // 2). Names are compared as text: ./a and a count as two prints.
  std::map<std::string, size_t> index;
  std::vector<std::pair<size_t, size_t>> pairIndex;
  for (const auto& p : pairs) {
    size_t ends[2];
    const std::string* names[2] = {&p.first, &p.second};
    for (int e = 0; e < 2; ++e) {
      // emplace leaves an existing entry alone and returns it, so found.first holds the right
      // position for new and repeated names alike.
      auto found = index.emplace(*names[e], loaded.paths.size());
      if (found.second) {
        loaded.paths.push_back(*names[e]);
        outputs.AddInput(*names[e]);
      }
      ends[e] = found.first->second;
    }
    pairIndex.emplace_back(ends[0], ends[1]);
  }
  // Claimed before the prints are loaded, so an output that cannot be used ends the run before any
  // extraction work is spent.
  if (!outPath.empty() && !outputs.ClaimFile(outPath, "the -o output", &out, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(outPath).c_str(), error.c_str());
    return 1;
  }
  loaded.Load(o.settings, context.get(), o.jobs);
  loaded.ReportFailures();
  // A value of 0 or more is a score, -1 a pair that was not compared, and -2 one that ran out of
  // memory. A real score of 0 must stay apart from failure, hence the negative marks.
  std::vector<int> scores(pairs.size(), -1);
  ParallelFor(pairs.size(), o.jobs, [&](size_t i) {
    const size_t a = pairIndex[i].first;
    const size_t b = pairIndex[i].second;
    // The score stays -1; the cause was already printed by ReportFailures.
    if (!loaded.errors[a].empty() || !loaded.errors[b].empty()) return;
    try {
      scores[i] = vamor::CompareTemplates(loaded.prints[a].match, loaded.prints[b].match);
    } catch (const std::bad_alloc&) {
      scores[i] = -2;
    }
  });
  bool failed = false;
  std::string text = csv ? "probe,gallery,score\n" : "";
  for (size_t i = 0; i < pairs.size(); ++i) {
    const std::string score = scores[i] >= 0 ? std::to_string(scores[i]) : "";
    if (scores[i] == -2) {
      std::fprintf(stderr, "vamor: line %zu: out of memory while comparing\n", i + 1);
    }
    // A failed pair sets the exit status but still gets its row with an empty score, so the rows
    // match the pairs one to one.
    failed = failed || scores[i] < 0;
    // CSV keeps the names as they are and relies on quoting; the tab-separated form has no
    // quoting, so its names are escaped instead.
    if (csv) {
      text += CsvField(pairs[i].first) + "," + CsvField(pairs[i].second) + "," + score + "\n";
    } else {
      text +=
          EscapedName(pairs[i].first) + "\t" + EscapedName(pairs[i].second) + "\t" + score + "\n";
    }
  }
  if (!outPath.empty()) {
    if (!outputs.WriteText(out, text, &error)) {
      std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(outPath).c_str(), error.c_str());
      return 1;
    }
    return failed ? 1 : 0;
  }
  WriteStdout(text);
  return FinishStdout(failed ? 1 : 0);
}

}  // namespace

int CommandCompare(int argc, char** argv) {
  CommandLine line;
  CommonOptions o;
  const int parsed = ParseArguments(kCompareCommand, argc, argv, PrintCompareUsage, &line, &o);
  if (parsed >= 0) return parsed;
  const std::string pairsPath = line.Text(OptionId::kPairs, "");
  const std::string outPath = line.Text(OptionId::kRowsOutput, "");
  const bool csv = line.Has(OptionId::kPairsCsv);
  const std::vector<std::string>& prints = line.operands;
  std::string error;
  // The two modes do not mix: --pairs takes its prints from the list, and --csv and -o are
  // accepted only with it.
  if (!pairsPath.empty()) {
    if (!prints.empty()) return UsageError("compare", "give --pairs FILE or two prints, not both");
    return ComparePairs(o, pairsPath, csv, outPath);
  }
  if (csv || !outPath.empty()) return UsageError("compare", "--csv and -o go with --pairs");
  if (prints.size() != 2) return UsageError("compare", "two prints expected");
  ContextPtr context = MakeContext(o.settings, {}, &error);
  if (!context) return UsageError("compare", error);
  LoadedPrints loaded;
  loaded.paths = {prints[0], prints[1]};
  loaded.Load(o.settings, context.get(), o.jobs);
  loaded.ReportFailures();
  // Tested after both prints were tried, so if both fail the user sees both causes at once.
  if (!loaded.errors[0].empty() || !loaded.errors[1].empty()) return 1;
  std::printf("%d\n", vamor::CompareTemplates(loaded.prints[0].match, loaded.prints[1].match));
  return FinishStdout(0);
}

int CommandIdentify(int argc, char** argv) {
  CommandLine line;
  CommonOptions o;
  const int parsed = ParseArguments(kIdentifyCommand, argc, argv, PrintIdentifyUsage, &line, &o);
  if (parsed >= 0) return parsed;
  const int top = line.Number(OptionId::kTop, 10);
  const std::vector<std::string>& prints = line.operands;
  std::string error;
  if (prints.size() < 2) return UsageError("identify", "a probe and at least one gallery print");
  ContextPtr context = MakeContext(o.settings, {}, &error);
  if (!context) return UsageError("identify", error);
  LoadedPrints loaded;
  // The probe is entry 0 and the gallery starts at entry 1; the code below relies on this offset.
  loaded.paths.push_back(prints[0]);
  for (size_t i = 1; i < prints.size(); ++i) {
    std::error_code code;
    // A path that does not exist is not a directory and raises no exception here; it goes on as a
    // plain file, and its failure is reported after loading.
    if (std::filesystem::is_directory(prints[i], code)) {
      std::vector<std::string> files;
      for (const auto& entry : std::filesystem::directory_iterator(prints[i], code)) {
        // Just the regular files directly in the folder are taken, whatever their extension;
        // subfolders are not entered.
        if (entry.is_regular_file(code)) files.push_back(entry.path().string());
      }
      if (code) {
        std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(prints[i]).c_str(),
                     code.message().c_str());
        return 1;
      }
      // Directory order is unspecified, and gallery order decides ties, so the names are sorted.
      // Each folder is sorted by itself and keeps its place among the arguments.
      std::sort(files.begin(), files.end());
      loaded.paths.insert(loaded.paths.end(), files.begin(), files.end());
    } else {
      loaded.paths.push_back(prints[i]);
    }
  }
  // Only folders were named and none holds a file: nothing to rank against
  // is a failed search, not an empty success.
  if (loaded.paths.size() == 1) {
    std::fprintf(stderr, "vamor: no gallery prints: the folders given hold no files\n");
    return 1;
  }
  loaded.Load(o.settings, context.get(), o.jobs);
  loaded.ReportFailures();
  // Without the probe there is nothing to rank. An unreadable gallery print only drops out of the
  // ranking.
  if (!loaded.errors[0].empty()) return 1;
  struct Ranked {
    int score;
    size_t index;
  };
  // One slot for each gallery print, so the workers need no lock. Slot i stands for path i + 1,
  // and a score of -1 marks a print to drop.
  std::vector<Ranked> ranked(loaded.paths.size() - 1, Ranked{-1, 0});
  ParallelFor(ranked.size(), o.jobs, [&](size_t i) {
    ranked[i].index = i + 1;
    if (!loaded.errors[i + 1].empty()) return;
    try {
      ranked[i].score = vamor::CompareTemplates(loaded.prints[0].match, loaded.prints[i + 1].match);
    } catch (const std::bad_alloc&) {
      // Recorded as well as printed, so that the exit status below counts this print as failed.
      loaded.errors[i + 1] = "out of memory while comparing";
      std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(loaded.paths[i + 1]).c_str(),
                   loaded.errors[i + 1].c_str());
    }
  });
  // Failed prints go before the cut to `top`, so they take neither a rank nor a place in the list.
  ranked.erase(
      std::remove_if(ranked.begin(), ranked.end(), [](const Ranked& r) { return r.score < 0; }),
      ranked.end());
  // The slots are in gallery order and a stable sort keeps it among equals: scores of 900, 1200,
  // 900 give the second print, then the first, then the third.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Ranked& p, const Ranked& q) { return p.score > q.score; });
  // A `top` of 0 or less leaves the list whole.
  if (top > 0 && ranked.size() > static_cast<size_t>(top)) ranked.resize(top);
  std::string text;
  for (size_t r = 0; r < ranked.size(); ++r) {
    text += std::to_string(r + 1) + "\t" + std::to_string(ranked[r].score) + "\t" +
            EscapedName(loaded.paths[ranked[r].index]) + "\n";
  }
  WriteStdout(text);
  // Looks at all the prints, not just the ranked ones, so one unreadable gallery file gives status
  // 1 although the ranking was written.
  bool failed = std::any_of(loaded.errors.begin(), loaded.errors.end(),
                            [](const std::string& e) { return !e.empty(); });
  return FinishStdout(failed ? 1 : 0);
}

}  // namespace vamor_tool
