// vamor quality: scores many images in parallel and reports them in input order.
#include <getopt.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "batch_inputs.h"
#include "batch_report.h"
#include "checked_output.h"
#include "commands.h"
#include "extraction_run.h"
#include "image_reader.h"
#include "progress_bar.h"

namespace vamor_tool {

void PrintQualityUsage(std::FILE* out) {
  std::fputs(
      "usage: vamor quality [OPTIONS] PATH...\n"
      "\n"
      "Scores fingerprint images (PGM, PNG, TIFF, JPEG, BMP) from 0 to 120. A PATH\n"
      "that is a directory stands for the image files below it, by extension.\n"
      "\n"
      "options:\n"
      "  -j, --jobs N           worker threads (default: one per core)\n"
      "      --files-from FILE  also score the paths listed in FILE, one per line\n"
      "                         (- reads them from standard input)\n"
      "      --table            aligned columns (default when stdout is a terminal)\n"
      "      --csv              file,quality,foregroundPercent,disorderScore,minutiae,dpi,error\n"
      "      --jsonl            one JSON object per file\n"
      "      --plain            <file>TAB<quality> (default when stdout is not a terminal)\n"
      "      --dpi N            resolution of every image (default: from the file, else 500)\n"
      "      --profile CODE     capture profile applied first\n"
      "      --param CODE=VALUE set a parameter (repeatable, applied in order)\n"
      "      --summary          print the closing summary (default: with --table, or\n"
      "                         on stderr when stderr is a terminal)\n"
      "      --no-summary       never print it\n"
      "      --progress         show a progress bar on stderr (default: when stderr is\n"
      "                         a terminal and the batch takes more than a second)\n"
      "      --no-progress      never show it\n"
      "  -h, --help             show this help\n"
      "\n"
      "Results come in input order whatever the number of threads. A file that cannot\n"
      "be scored is reported as 'vamor: FILE: cause' (in the table and the CSV and\n"
      "JSONL records as its error) and the others are still scored.\n"
      "Exit status: 0 all files scored, 1 some failed, 2 usage error.\n",
      out);
}

namespace {

// What a worker keeps from one image to the next, so that a long batch does
// not allocate the file, pixel and result buffers afresh for every image.
struct WorkerBuffers {
  std::vector<uint8_t> fileBytes;
  GreyImage image;
  Extraction extraction;
};

ScoreRow ScoreOne(const BatchInput& input, const ExtractionSettings& settings,
                  vamor::ExtractContext* context, bool qualityOnly, WorkerBuffers* buffers) {
  ScoreRow row;
  row.file = input.path;
  if (!input.error.empty()) {
    row.error = input.error;
    return row;
  }
  GreyImage& image = buffers->image;
  // Only the pixel storage carries over; every reader sets the rest anew.
  image.width = image.height = image.dpi = 0;
  image.format = "";
  // The header is checked against the resolution the rule will choose, so
  // an image the extraction cannot take is refused before it is decoded.
  const ResolutionRule rule = RuleOf(settings);
  if (!ReadImageFile(input.path, &image, &row.error, &buffers->fileBytes, DecodeLimits{&rule})) {
    return row;
  }
  row.warning = image.warning;
  const Resolution resolution = ResolveDpi(settings, image);
  row.dpi = resolution.dpi;
  row.dpiSource = resolution.source;
  row.format = image.format;
  row.width = image.width;
  row.height = image.height;
  Extraction& extraction = buffers->extraction;
  ExtractionRequest request;
  request.qualityOnly = qualityOnly;
  if (!RunExtraction(image, resolution, context, request, &extraction, &row.error)) return row;
  row.quality = extraction.features->quality;
  row.foregroundPercent = extraction.dumps.foregroundPercent;
  row.disorderScore = extraction.dumps.disorderScore;
  row.passed = extraction.result != vamor::kResultNotPassed;
  if (!qualityOnly) row.minutiae = extraction.features->minutiaCount;
  return row;
}

// The quality settings of the library entry (no grid stream) go first.
const std::vector<std::pair<int, int>> kQualitySettings = {{110, 1}};

struct Batch {
  const std::vector<BatchInput>* inputs;
  const ExtractionSettings* settings;
  bool qualityOnly;
  std::vector<ScoreRow> rows;
  std::vector<char> done;
  // The order in which workers take the inputs: largest file first, so that
  // the last images to finish are small ones and no worker idles long at the
  // end. Results still go to rows[i] and print in input order.
  std::vector<size_t> order;
  size_t finishedCount = 0;  // guarded by lock
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::condition_variable finished;
};

void Work(Batch* batch) {
  std::string error;
  ContextPtr context = MakeContext(*batch->settings, kQualitySettings, &error);
  WorkerBuffers buffers;
  for (;;) {
    const size_t taken = batch->next.fetch_add(1);
    if (taken >= batch->order.size()) return;
    const size_t i = batch->order[taken];
    ScoreRow row;
    if (!context) {
      row.file = (*batch->inputs)[i].path;
      row.error = error;
    } else {
      try {
        row = ScoreOne((*batch->inputs)[i], *batch->settings, context.get(), batch->qualityOnly,
                       &buffers);
      } catch (const std::bad_alloc&) {
        row.file = (*batch->inputs)[i].path;
        row.error = "out of memory";
      }
    }
    std::lock_guard<std::mutex> hold(batch->lock);
    batch->rows[i] = std::move(row);
    batch->done[i] = 1;
    ++batch->finishedCount;
    batch->finished.notify_one();
  }
}

// Input indices by decreasing file size (inputs that are not files count as
// empty); equal sizes keep their input order.
std::vector<size_t> LargestFirst(const std::vector<BatchInput>& inputs) {
  std::vector<uintmax_t> size(inputs.size(), 0);
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::error_code ec;
    if (inputs[i].error.empty()) {
      const uintmax_t n = std::filesystem::file_size(inputs[i].path, ec);
      if (!ec) size[i] = n;
    }
  }
  std::vector<size_t> order(inputs.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return size[a] > size[b]; });
  return order;
}

// Every image allocates and frees rasters of about the same sizes. By
// default the allocator hands much of that memory back to the system after
// each image and takes it again for the next, page by page, in every worker;
// keeping it makes the workers reuse their memory instead.
void KeepFreedMemory() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  mallopt(M_TOP_PAD, 16 << 20);
#endif
}

}  // namespace

int CommandQuality(int argc, char** argv) {
  enum {
    kFilesFrom = 2000,
    kTable,
    kCsv,
    kJsonl,
    kPlain,
    kSummary,
    kNoSummary,
    kProgress,
    kNoProgress,
  };
  static const option longOptions[] = {{"jobs", required_argument, nullptr, 'j'},
                                       {"files-from", required_argument, nullptr, kFilesFrom},
                                       {"table", no_argument, nullptr, kTable},
                                       {"csv", no_argument, nullptr, kCsv},
                                       {"jsonl", no_argument, nullptr, kJsonl},
                                       {"plain", no_argument, nullptr, kPlain},
                                       {"dpi", required_argument, nullptr, kOptionDpi},
                                       {"profile", required_argument, nullptr, kOptionProfile},
                                       {"param", required_argument, nullptr, kOptionParam},
                                       {"summary", no_argument, nullptr, kSummary},
                                       {"no-summary", no_argument, nullptr, kNoSummary},
                                       {"progress", no_argument, nullptr, kProgress},
                                       {"no-progress", no_argument, nullptr, kNoProgress},
                                       {"help", no_argument, nullptr, 'h'},
                                       {nullptr, 0, nullptr, 0}};
  int jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  int summary = -1, progress = -1;  // -1: decided by the terminal
  bool formatChosen = false;
  OutputFormat format = OutputFormat::kPlain;
  ExtractionSettings settings;
  std::vector<std::string> paths;
  std::vector<std::string> lists;
  std::string error;
  optind = 1;
  int opt;
  while ((opt = getopt_long(argc, argv, "j:h", longOptions, nullptr)) != -1) {
    switch (opt) {
      case 'j':
        if (!ParseInt(optarg, &jobs) || jobs < 1 || jobs > 1024) {
          return UsageError("quality",
                            std::string("bad --jobs value '") + optarg + "' (want 1..1024)");
        }
        break;
      case kFilesFrom:
        lists.push_back(optarg);
        break;
      case kTable:
      case kCsv:
      case kJsonl:
      case kPlain: {
        OutputFormat chosen = opt == kTable   ? OutputFormat::kTable
                              : opt == kCsv   ? OutputFormat::kCsv
                              : opt == kJsonl ? OutputFormat::kJsonl
                                              : OutputFormat::kPlain;
        if (formatChosen && chosen != format) {
          return UsageError("quality", "choose one of --table, --csv, --jsonl, --plain");
        }
        format = chosen;
        formatChosen = true;
        break;
      }
      case kOptionDpi:
      case kOptionProfile:
      case kOptionParam:
        if (!ParseSettingOption(opt, optarg, &settings, &error)) {
          return UsageError("quality", error);
        }
        break;
      case kSummary:
        summary = 1;
        break;
      case kNoSummary:
        summary = 0;
        break;
      case kProgress:
        progress = 1;
        break;
      case kNoProgress:
        progress = 0;
        break;
      case 'h':
        PrintQualityUsage(stdout);
        return 0;
      default:
        return UsageError("quality", "");
    }
  }
  for (int i = optind; i < argc; ++i) paths.push_back(argv[i]);
  for (const std::string& list : lists) {
    if (!ReadPathList(list, &paths, &error)) {
      return UsageError("quality", "cannot read --files-from " + list + ": " + error);
    }
  }
  if (paths.empty()) return UsageError("quality", "no image given");
  // Settings the library rejects are a usage error, found before any work.
  if (!MakeContext(settings, kQualitySettings, &error)) return UsageError("quality", error);

  const bool stdoutTerminal = isatty(STDOUT_FILENO) == 1;
  const bool stderrTerminal = isatty(STDERR_FILENO) == 1;
  if (!formatChosen) format = stdoutTerminal ? OutputFormat::kTable : OutputFormat::kPlain;
  if (summary < 0) summary = format == OutputFormat::kTable || stderrTerminal;
  if (progress < 0) progress = stderrTerminal;
  // The summary goes with a table; machine formats keep stdout to records.
  std::FILE* summaryOut = format == OutputFormat::kTable ? stdout : stderr;

  const std::vector<BatchInput> inputs = ExpandInputs(paths);
  Batch batch;
  batch.inputs = &inputs;
  batch.settings = &settings;
  // The plain lines show the quality alone, which is complete before the
  // skeleton and minutia stages; the other formats count minutiae too.
  batch.qualityOnly = format == OutputFormat::kPlain;
  batch.rows.resize(inputs.size());
  batch.done.assign(inputs.size(), 0);
  batch.order = LargestFirst(inputs);

  std::vector<std::string> files;
  for (const BatchInput& in : inputs) files.push_back(in.path);
  // On a terminal the table fits its width.
  size_t fileLimit = 72;
  winsize window{};
  if (stdoutTerminal && ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0 &&
      window.ws_col > kTableNumberColumns) {
    fileLimit = window.ws_col - kTableNumberColumns - 1;
  }
  const size_t fileWidth = TableFileWidth(files, fileLimit);
  WriteStdout(FormatHeader(format, fileWidth));

  const size_t workers = std::min(static_cast<size_t>(jobs), inputs.size());
  KeepFreedMemory();
  std::vector<std::thread> threads;
  try {
    for (size_t w = 0; w < workers; ++w) threads.emplace_back(Work, &batch);
  } catch (const std::system_error&) {
    // The system gave fewer threads than asked for: those started share the
    // work, and without any the batch runs here.
    if (threads.empty()) Work(&batch);
  }

  ProgressBar bar(stderr, inputs.size(),
                  std::chrono::milliseconds(progress ? (stderrTerminal ? 1000 : 0) : 1 << 30));
  int status = 0;
  size_t printed = 0;
  std::vector<ScoreRow> reported;
  while (printed < inputs.size()) {
    std::vector<ScoreRow> ready;
    size_t finished = 0;
    {
      std::unique_lock<std::mutex> hold(batch.lock);
      batch.finished.wait_for(hold, std::chrono::milliseconds(100),
                              [&] { return batch.done[printed] != 0; });
      while (printed + ready.size() < inputs.size() && batch.done[printed + ready.size()]) {
        ready.push_back(std::move(batch.rows[printed + ready.size()]));
      }
      finished = batch.finishedCount;
    }
    if (!ready.empty()) {
      bar.Clear();
      for (const ScoreRow& row : ready) {
        if (!row.warning.empty()) {
          std::fflush(stdout);
          std::fprintf(stderr, "vamor: %s: warning: %s\n", row.file.c_str(), row.warning.c_str());
        }
        if (!row.ok()) {
          status = 1;
          if (format != OutputFormat::kTable) {
            std::fflush(stdout);
            std::fprintf(stderr, "vamor: %s: %s\n", row.file.c_str(), row.error.c_str());
          }
        }
        WriteStdout(FormatRow(format, row, fileWidth));
      }
      for (ScoreRow& row : ready) reported.push_back(std::move(row));
      printed += ready.size();
      if (!FlushStdout(&error)) break;
    }
    if (progress) bar.Update(finished);
  }
  // After a failed write the workers take no more files.
  batch.next = batch.order.size();
  for (std::thread& t : threads) t.join();
  bar.Clear();
  if (printed < inputs.size()) return FinishStdout(1);
  if (summary) {
    std::fflush(stdout);
    if (format == OutputFormat::kTable) std::fputc('\n', summaryOut);
    const std::string text = FormatSummary(reported);
    std::fputs(text.c_str(), summaryOut);
  }
  return FinishStdout(status);
}

}  // namespace vamor_tool
