// vamor quality: scores many images in parallel and reports them in input
// order, each row as soon as every earlier file is done.
//
// The command is four parts: the options (ParseOptions), the work of one
// worker (QualityScorer), the ordered output of rows with the progress bar
// (RowPrinter) and the closing summary (BatchSummary). RunOrderedBatch
// joins them.
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "batch/batch_inputs.h"
#include "batch/batch_report.h"
#include "batch/ordered_batch.h"
#include "batch/progress_bar.h"
#include "commands/commands.h"
#include "commands/extraction_run.h"
#include "commands/feedback_text.h"
#include "commands/help_text.h"
#include "commands/option_table.h"
#include "commands/process_heap.h"
#include "commands/quality_scoring.h"
#include "image_reader.h"
#include "output/checked_output.h"
#include "output/output_files.h"

namespace vamor_tool {

void PrintQualityUsage(std::FILE* out) {
  const std::string text =
      "usage: vamor quality [OPTIONS] PATH...\n"
      "\n"
      "Scores fingerprint images from 0 to 120.\n"
      "\n" +
      ImageFormatsParagraph() + "\n" +
      FillParagraph(
          "A PATH that is a directory stands for the image files below it, by "
          "extension " +
          FolderExtensionsText() +
          ", in natural order (a2 before a10); hidden files and folders are "
          "skipped.") +
      "\n" + OptionHelp(kQualityCommand) +
      "\n"
      "Results come in input order whatever the number of threads. A file that cannot\n"
      "be scored is reported as 'vamor: FILE: cause' (in the table and the CSV and\n"
      "JSONL records as its error) and the others are still scored. Interrupted, the\n"
      "command writes every row finished and stops.\n"
      "Exit status: 0 all files scored, 1 some failed or the output was lost, 2 usage\n"
      "error, 130 interrupted (SIGINT), 143 terminated (SIGTERM).\n";
  std::fputs(text.c_str(), out);
}

namespace {

struct QualityOptions {
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int summary = -1;  // -1: decided by the terminal
  int progress = -1;
  bool formatChosen = false;
  OutputFormat format = OutputFormat::kPlain;
  ExtractionSettings settings;
  WalkOptions walk;
  std::vector<std::string> paths;
  std::vector<std::string> lists;
};

// The quality settings of the library entry (no grid stream) go first.
const std::vector<std::pair<int, int>> kQualitySettings = {{vamor::kParamTemplateSections, 1}};

// Parses the command line into *o; -1 to go on, else the exit status.
int ParseOptions(int argc, char** argv, QualityOptions* o) {
  CommandLine line;
  const int status = ParseCommandLine(kQualityCommand, argc, argv, PrintQualityUsage, &line);
  if (status >= 0) return status;
  std::string error;
  if (!SettingsFrom(line, &o->settings, &error)) return UsageError("quality", error);
  o->jobs = line.Number(OptionId::kJobs, o->jobs);
  o->lists = line.Texts(OptionId::kFilesFrom);
  o->walk.recursive = !line.Has(OptionId::kNoRecursive);
  const struct {
    OptionId id;
    OutputFormat format;
  } formats[] = {{OptionId::kTable, OutputFormat::kTable},
                 {OptionId::kCsv, OutputFormat::kCsv},
                 {OptionId::kJsonl, OutputFormat::kJsonl},
                 {OptionId::kPlain, OutputFormat::kPlain}};
  for (const auto& f : formats) {
    if (!line.Has(f.id)) continue;
    if (o->formatChosen) {
      return UsageError("quality", "choose one of --table, --csv, --jsonl, --plain");
    }
    o->format = f.format;
    o->formatChosen = true;
  }
  o->summary = line.Switch(OptionId::kSummary, OptionId::kNoSummary);
  o->progress = line.Switch(OptionId::kProgress, OptionId::kNoProgress);
  o->paths = line.operands;
  if (o->paths.empty() && o->lists.empty()) return UsageError("quality", "no image given");
  // Settings the library rejects are a usage error, found before any work.
  if (!MakeContext(o->settings, kQualitySettings, &error)) return UsageError("quality", error);
  return -1;
}

// One worker: its context, and the buffers it keeps from one image to the
// next so that a long batch does not allocate them afresh for every image.
class QualityScorer : public RowScorer {
 public:
  // `hook`, when set, gets every extraction with the index of its file in
  // `indices`.
  QualityScorer(const ExtractionSettings& settings, bool qualityOnly,
                const ExtractionHook* hook = nullptr,
                const std::unordered_map<std::string, size_t>* indices = nullptr)
      : settings_(settings),
        qualityOnly_(qualityOnly),
        work_(qualityOnly ? ExtractionWork::kQuality : ExtractionWork::kFull),
        hook_(hook),
        indices_(indices) {
    context_ = MakeContext(settings, kQualitySettings, &contextError_);
  }

  ScoreRow Score(const BatchInput& input) override {
    ScoreRow row;
    row.file = input.path;
    row.error = input.error;
    if (!row.ok()) return row;
    if (!context_) {
      row.error = contextError_;
      return row;
    }
    // Only the pixel storage carries over; every reader sets the rest anew.
    image_.width = image_.height = image_.dpi = 0;
    image_.format = "";
    ResolutionRule rule = RuleOf(settings_);
    if (rule.overrideDpi == 0 && input.dpi > 0) {
      rule.overrideDpi = input.dpi;
      rule.overrideSource = "list";
    }
    // The header is checked against the resolution the rule will choose, so
    // an image the extraction cannot take is refused before it is decoded;
    // the decode reserves what the extraction will hold too, and the image
    // gives it back when the row is done.
    const bool read = ReadImageFile(input.path, &image_, &row.error, &fileBytes_,
                                    ExtractionLimits(&rule, &work_));
    const ImageDone done{&image_};
    if (!read) return row;
    row.warning = image_.warning;
    const Resolution resolution = ChooseResolution(image_.Density(), rule);
    row.dpi = resolution.dpi;
    row.dpiSource = resolution.source;
    row.fileDpi = resolution.fileDpi;
    row.format = image_.format;
    row.width = image_.width;
    row.height = image_.height;
    ExtractionRequest request;
    request.qualityOnly = qualityOnly_;
    // The plain lines, the quality-only form, show no feedback.
    request.feedback = !qualityOnly_;
    request.capture = settings_.capture;
    if (!RunExtraction(image_, resolution, context_.get(), request, &extraction_, &row.error)) {
      return row;
    }
    if (extraction_.hasFeedback) {
      row.feedback = FeedbackWords(extraction_.feedback, ";");
      row.feedbackJson = FeedbackJson(extraction_.feedback);
    }
    row.quality = extraction_.features->quality;
    row.foregroundPercent = extraction_.foregroundPercent;
    row.disorderScore = extraction_.disorderScore;
    row.singularPoints = extraction_.features->singularCount;
    row.passed = extraction_.result != vamor::kResultNotPassed;
    if (!qualityOnly_) row.minutiae = extraction_.features->minutiaCount;
    if (hook_ != nullptr) (*hook_)(indices_->at(input.path), extraction_);
    return row;
  }

 private:
  const ExtractionSettings& settings_;
  // Ends the work on the worker's image on every way out of Score.
  struct ImageDone {
    GreyImage* image;
    ~ImageDone() { EndOfImage(image); }
  };

  bool qualityOnly_;
  ExtractionWork work_;
  const ExtractionHook* hook_;
  const std::unordered_map<std::string, size_t>* indices_;
  ContextPtr context_;
  std::string contextError_;
  std::vector<uint8_t> fileBytes_;
  GreyImage image_;
  Extraction extraction_;
};

// Writes the rows in the chosen format as they come, the failures on
// stderr, and keeps the progress bar out of their way.
class RowPrinter {
 public:
  RowPrinter(OutputFormat format, bool stdoutTerminal, bool progress, bool stderrTerminal)
      : format_(format),
        stdoutTerminal_(stdoutTerminal),
        progress_(progress),
        bar_(stderr, std::chrono::milliseconds(progress ? (stderrTerminal ? 1000 : 0) : 1 << 30)) {}

  void Start(const std::vector<std::string>& firstPaths) {
    if (format_ == OutputFormat::kTable) {
      // On a terminal the table fits its width.
      size_t limit = 72;
      winsize window{};
      if (stdoutTerminal_ && ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 &&
          window.ws_col > kTableNumberColumns) {
        limit = window.ws_col - kTableNumberColumns - 1;
      }
      fileWidth_ = TableFileWidth(firstPaths, limit);
    }
    WriteStdout(FormatHeader(format_, fileWidth_));
  }

  bool Deliver(ScoreRow&& row) {
    bar_.Clear();
    if (!row.warning.empty()) {
      FlushStdout(&error_);
      std::fputs(WarningLine(row).c_str(), stderr);
    }
    if (!row.ok()) {
      failed_ = true;
      if (format_ != OutputFormat::kTable) {
        FlushStdout(&error_);
        std::fputs(FailureLine(row).c_str(), stderr);
      }
    }
    summary_.Add(row);
    return WriteStdout(FormatRow(format_, row, fileWidth_));
  }

  // The rows leave as soon as they are ready: a reader of the output, or
  // whoever stops the run, sees every row finished.
  bool Flush() { return FlushStdout(&error_); }

  void Progress(const BatchCounts& counts) {
    if (progress_) bar_.Update(counts.finished, counts.read, counts.allRead);
  }

  void ClearProgress() { bar_.Clear(); }
  bool failed() const { return failed_; }
  const BatchSummary& summary() const { return summary_; }

 private:
  OutputFormat format_;
  bool stdoutTerminal_;
  bool progress_;
  ProgressBar bar_;
  size_t fileWidth_ = 0;
  bool failed_ = false;
  std::string error_;
  BatchSummary summary_;
};

// Files scored at the fallback because their stated density was not used,
// in one line for the whole batch.
void WarnIgnoredDensities(const BatchSummary& summary, const ExtractionSettings& settings) {
  const int ignored = summary.ignoredFileDpi();
  if (ignored == 0) return;
  std::fprintf(stderr,
               "vamor: %d file%s stated a placeholder or implausible resolution (72, 96, 1 dpi, "
               "below %d dpi or without a unit), scored at %d dpi instead; --dpi N sets the "
               "resolution, --file-dpi trust uses the files' values\n",
               ignored, ignored == 1 ? "" : "s", kMinPlausibleDpi, settings.defaultDpi);
}

// The workers worth starting: never more than the inputs when they are a
// few files named on the command line (a folder or a list may hold any
// number), and none for a single file, which the calling thread scores
// without starting a thread.
size_t WorkersFor(const QualityOptions& o) {
  const size_t jobs = static_cast<size_t>(o.jobs);
  if (!o.lists.empty() || o.paths.size() > jobs) return jobs;
  for (const std::string& path : o.paths) {
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return jobs;
  }
  return o.paths.size() == 1 ? 0 : o.paths.size();
}

}  // namespace

std::vector<ScoreRow> ScoreQualities(const std::vector<std::string>& paths,
                                     const ExtractionSettings& settings, int jobs,
                                     const ExtractionHook& hook) {
  InputStream inputs(paths, {}, WalkOptions{});
  std::vector<ScoreRow> rows;
  rows.reserve(paths.size());
  std::unordered_map<std::string, size_t> indices;
  for (size_t i = 0; i < paths.size(); ++i) indices.emplace(paths[i], i);
  OrderedBatchHooks hooks;
  hooks.makeScorer = [&] {
    return hook ? std::make_unique<QualityScorer>(settings, false, &hook, &indices)
                : std::make_unique<QualityScorer>(settings, true);
  };
  hooks.start = [](const std::vector<std::string>&) {};
  hooks.deliver = [&](ScoreRow&& row) {
    rows.push_back(std::move(row));
    return true;
  };
  hooks.flush = [] { return true; };
  const size_t workers =
      paths.size() <= 1 ? 0 : std::min(paths.size(), static_cast<size_t>(std::max(1, jobs)));
  std::atomic<bool> stop{false};
  RunOrderedBatch(&inputs, workers, std::max<size_t>(256, 8 * workers), stop, hooks);
  return rows;
}

int CommandQuality(int argc, char** argv) {
  QualityOptions o;
  const int parsed = ParseOptions(argc, argv, &o);
  if (parsed >= 0) return parsed;
  InputStream inputs(o.paths, o.lists, o.walk);
  std::string error;
  if (!inputs.OpenLists(&error)) {
    return UsageError("quality", "cannot read --files-from " + error);
  }

  const bool stdoutTerminal = isatty(STDOUT_FILENO) == 1;
  const bool stderrTerminal = isatty(STDERR_FILENO) == 1;
  if (!o.formatChosen) o.format = stdoutTerminal ? OutputFormat::kTable : OutputFormat::kPlain;
  if (o.summary < 0) o.summary = o.format == OutputFormat::kTable || stderrTerminal;
  if (o.progress < 0) o.progress = stderrTerminal;
  // The plain lines show the quality alone, which is complete before the
  // skeleton and minutia stages; the other formats count minutiae too.
  const bool qualityOnly = o.format == OutputFormat::kPlain;

  RowPrinter printer(o.format, stdoutTerminal, o.progress != 0, stderrTerminal);
  OrderedBatchHooks hooks;
  hooks.makeScorer = [&] { return std::make_unique<QualityScorer>(o.settings, qualityOnly); };
  hooks.start = [&](const std::vector<std::string>& first) { printer.Start(first); };
  // A table sizes its file column by the names of the first window.
  hooks.fullWindowFirst = o.format == OutputFormat::kTable;
  hooks.deliver = [&](ScoreRow&& row) { return printer.Deliver(std::move(row)); };
  hooks.flush = [&] { return printer.Flush(); };
  hooks.progress = [&](const BatchCounts& counts) { printer.Progress(counts); };

  KeepFreedMemory();
  const auto started = std::chrono::steady_clock::now();
  const size_t workers = WorkersFor(o);
  if (workers == 0) BackHeapWithLargePages();
  // The window bounds the memory whatever the length of the list (a slot
  // holds a path and a row, not an image), and leaves the workers inputs
  // ahead of the oldest row still being scored: 128 per worker, so that a
  // worker the system holds off for a while (tens of milliseconds on a busy
  // machine) does not stop the others once they have run a window ahead. A
  // table sizes its file column by the names of its first 256 (or 8 per
  // worker) and keeps that window.
  const size_t window = o.format == OutputFormat::kTable ? std::max<size_t>(256, 8 * workers)
                                                         : std::max<size_t>(1024, 128 * workers);
  bool delivered;
  {
    StopOnInterrupt interrupts;
    delivered = RunOrderedBatch(&inputs, workers, window, StopOnInterrupt::requested(), hooks);
  }
  printer.ClearProgress();
  const double elapsed =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  WarnIgnoredDensities(printer.summary(), o.settings);
  if (!delivered) {
    // A reader that went away (a closed pipe) wants no more, and no message.
    if (StdoutErrorCause() == EPIPE) return 141;
    return FinishStdout(1);
  }
  if (const int signal = StopOnInterrupt::signal()) {
    FlushStdout(&error);
    std::fprintf(stderr, "vamor: %s after %d files\n",
                 signal == SIGINT ? "interrupted" : "terminated",
                 printer.summary().scored() + printer.summary().failed());
    return 128 + signal;
  }
  if (o.summary) {
    // The summary goes with a table; machine formats keep stdout to records.
    const std::string text = printer.summary().Format(elapsed);
    if (o.format == OutputFormat::kTable) {
      // The table's mark is explained under the resolutions' sources.
      std::string table = text;
      const size_t sources = table.find("\n  dpi source:");
      if (printer.summary().notFromFile() > 0 && sources != std::string::npos) {
        table.insert(table.find('\n', sources + 1) + 1,
                     "  * in the DPI column: not the file's own resolution (assumed or given)\n");
      }
      WriteStdout("\n" + table);
    } else {
      FlushStdout(&error);
      // A summary asked for and lost (a full or closed stderr) fails the run.
      if (std::fputs(text.c_str(), stderr) < 0 || std::fflush(stderr) != 0) {
        FinishStdout(1);
        return 1;
      }
    }
  }
  return FinishStdout(printer.failed() ? 1 : 0);
}

}  // namespace vamor_tool
