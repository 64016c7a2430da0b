#include "pictures/picture_batch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <system_error>
#include <thread>

#include "batch/name_escaping.h"
#include "batch/progress_bar.h"
#include "commands/feedback_text.h"
#include "commands/process_heap.h"
#include "decode_budget.h"
#include "image_reader.h"
#include "output/checked_output.h"
#include "output/output_files.h"
#include "pictures/contact_sheet.h"

namespace vamor_tool {
namespace {

struct Drawn {
  std::string line;     // what is printed for the image
  std::string error;    // why it could not be drawn; empty when drawn
  std::string warning;  // what the reader noticed about a readable file
  SheetEntry entry;
  bool skipped = false;  // not started: the batch was asked to stop
};

// Where the picture of one input goes.
struct PictureTarget {
  OutputFile file;
  std::string refusal;  // why it may not be written; empty when it may
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What reading an image reserves for its picture: the extraction, and the
// drawing surfaces when they fit in the budget (a picture that cannot is
// refused when it comes to be drawn).
struct PictureWork {
  int scale;     // --scale, 0 for the default of each size
  bool picture;  // a picture is drawn (else the sheet's thumbnail alone)
};

int ScaleFor(const PictureWork& work, int width500, int height500) {
  return work.scale > 0 ? work.scale : DefaultPictureScale(width500, height500);
}

uint64_t SurfacesReservedFor(const PictureWork& work, int width500, int height500) {
  if (!work.picture) return 0;
  const uint64_t surfaces =
      PictureSurfaceBound(width500, height500, ScaleFor(work, width500, height500));
  return surfaces <= DecodeBudget::Process().Total() ? surfaces : 0;
}

uint64_t PictureAfterDecode(const void* context, int64_t width, int64_t height, int dpi) {
  const auto& work = *static_cast<const PictureWork*>(context);
  int w = 0, h = 0;
  if (!SizeAt500Dpi(width, height, dpi, &w, &h)) return 0;
  return ExtractionPeakBytes(w, h, ExtractionWork::kPicture) + SurfacesReservedFor(work, w, h);
}

Drawn DrawOne(const BatchInput& input, const PictureTarget* picture, RunOutputs* outputs,
              const ExtractionSettings& settings, vamor::ExtractContext* context,
              const InspectBatchOptions& options) {
  // Once a large image's rasters and picture are gone (this is destroyed
  // last), what they freed goes back to the system, not to this worker's
  // arena of the allocator.
  struct FreedMemoryReturn {
    bool large = false;
    ~FreedMemoryReturn() {
      if (large) ReturnFreedMemory();
    }
  } freed;
  Drawn d;
  d.entry.name = DisplayName(BaseName(input.path));
  d.entry.quality = -1;
  d.error = input.error;
  if (d.error.empty() && picture != nullptr && !picture->refusal.empty()) {
    d.error = EscapedName(picture->file.path) + ": " + picture->refusal;
  }
  GreyImage image;
  const ResolutionRule rule = RuleOf(settings);
  std::vector<uint8_t> fileBytes;
  // The read reserves what the extraction and the drawing will hold, so
  // that large images wait for each other before they start.
  const PictureWork work{options.scale, picture != nullptr};
  DecodeLimits limits;
  limits.rule = &rule;
  limits.workAfterDecode = &PictureAfterDecode;
  limits.workContext = &work;
  if (d.error.empty()) {
    ReadImageFile(input.path, &image, &d.error, &fileBytes, limits);
    d.warning = image.warning;
  }
  Extraction e;
  if (d.error.empty()) {
    RunExtraction(image, ResolveDpi(settings, image), context, PictureRequest(settings.capture), &e,
                  &d.error);
  }
  // The picture is drawn from the extraction's rasters; the decoded image's
  // pixels go, and its reservation stays for the drawing when it covers the
  // extraction's rasters and the surfaces.
  const uint64_t pixels = static_cast<uint64_t>(image.width) * static_cast<uint64_t>(image.height);
  std::shared_ptr<void> held = std::move(image.reservation);
  image = GreyImage();
  uint64_t prepaidSurfaces = 0;
  freed.large = 4 * uint64_t(e.width) * uint64_t(e.height) > kThreadKeptBytes;
  if (d.error.empty()) {
    const uint64_t surfaces = SurfacesReservedFor(work, e.width, e.height);
    if (ReservedBytes(held) >=
        pixels + ExtractionPeakBytes(e.width, e.height, ExtractionWork::kPicture) + surfaces) {
      prepaidSurfaces = surfaces;
    }
  }
  if (!d.error.empty()) {
    d.entry.feedback = DisplayName(d.error);
    return d;
  }
  d.entry.quality = e.features->quality;
  d.entry.feedback = FeedbackWords(e.feedback, " ");
  // A score short of good with nothing to correct still says what holds it down.
  if (d.entry.feedback.empty() && e.hasFeedback &&
      d.entry.quality < vamor::feedback_limits::kGoodScore) {
    d.entry.feedback = e.feedback.measures.limit == vamor::kLimitForeground
                           ? "held down by the print's share"
                           : "held down by ridge clarity";
  }
  d.entry.summary = std::string(vamor::ClarityWords(e.disorderScore)) + " over " +
                    std::to_string(e.foregroundPercent) + " %";
  if (!options.sheetPath.empty() &&
      !DrawThumbnail(e, options.layers, kSheetThumbnail, &d.entry.thumbnail)) {
    d.error = "out of memory";
    return d;
  }
  std::string where = input.path;
  if (picture != nullptr) {
    PictureLabels labels;
    labels.title = d.entry.name;
    labels.layers = options.layers;
    const int scale = ScaleFor(work, e.width, e.height);
    const bool written = outputs->Write(
        picture->file,
        [&](OutputSink* sink, std::string* why) {
          return WriteInspectPicture(e, labels, scale, sink, why, &held, prepaidSurfaces);
        },
        &d.error);
    if (!written) {
      d.error = EscapedName(picture->file.path) + ": " + d.error;
      return d;
    }
    where = picture->file.path;
  }
  char text[160];
  std::snprintf(text, sizeof text, ": quality %d, foreground %d%%, disorder %d%s",
                e.features->quality, e.foregroundPercent, e.disorderScore,
                d.entry.feedback.empty() ? "" : ", feedback: ");
  d.line = EscapedName(where) + text + FeedbackWords(e.feedback, ", ") + "\n";
  return d;
}

}  // namespace

std::vector<std::string> PictureNames(const std::vector<BatchInput>& inputs) {
  std::vector<std::string> names;
  std::set<std::string> used;
  for (const BatchInput& input : inputs) {
    std::string stem = BaseName(input.path);
    const size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos) stem.resize(dot);
    if (stem.empty() || stem == "." || stem == "..") stem = "image";
    std::string name = stem + ".png";
    for (int k = 2; used.count(name) > 0; ++k) name = stem + "-" + std::to_string(k) + ".png";
    used.insert(name);
    names.push_back(name);
  }
  return names;
}

int InspectBatch(const std::vector<BatchInput>& inputs, const ExtractionSettings& settings,
                 const InspectBatchOptions& options) {
  // The first SIGINT or SIGTERM lets the pictures in hand finish.
  StopOnInterrupt interrupts;
  const std::atomic<bool>& stop = StopOnInterrupt::requested();
  // Every output is claimed before any work, the folder first (it is made
  // when absent): no picture and not the sheet may be an input or another
  // output of the run.
  RunOutputs outputs;
  for (const BatchInput& input : inputs) outputs.AddInput(input.path);
  std::string error;
  OutputFolder folder;
  if (!options.outDir.empty() && !outputs.OpenFolder(options.outDir, &folder, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(options.outDir).c_str(), error.c_str());
    return 1;
  }
  OutputFile sheetFile;
  if (!options.sheetPath.empty() &&
      !outputs.ClaimFile(options.sheetPath, "the contact sheet", &sheetFile, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(options.sheetPath).c_str(), error.c_str());
    return 1;
  }
  std::vector<PictureTarget> pictures;
  if (!options.outDir.empty()) {
    const std::vector<std::string> names = PictureNames(inputs);
    pictures.resize(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
      outputs.ClaimInFolder(folder, names[i], "the picture of " + EscapedName(inputs[i].path),
                            &pictures[i].file, &pictures[i].refusal);
    }
  }

  const size_t count = inputs.size();
  std::vector<Drawn> results(count);
  std::vector<char> done(count, 0);
  size_t finished = 0;
  std::atomic<size_t> next{0};
  std::mutex lock;
  std::condition_variable changed;
  auto work = [&] {
    std::string why;
    ContextPtr context = MakeContext(settings, {}, &why);
    for (size_t i; (i = next.fetch_add(1)) < count;) {
      Drawn d;
      if (stop) {
        d.skipped = true;
      } else if (!context) {
        d.error = why;
      } else {
        try {
          d = DrawOne(inputs[i], pictures.empty() ? nullptr : &pictures[i], &outputs, settings,
                      context.get(), options);
        } catch (const std::bad_alloc&) {
          d.error = "out of memory";
        }
      }
      std::lock_guard<std::mutex> hold(lock);
      results[i] = std::move(d);
      done[i] = 1;
      ++finished;
      changed.notify_one();
    }
  };
  std::vector<std::thread> threads;
  try {
    const size_t workers = std::min(count, static_cast<size_t>(std::max(1, options.jobs)));
    for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);
  } catch (const std::system_error&) {
  }
  if (threads.empty()) work();

  ProgressBar bar(stderr, std::chrono::milliseconds(
                              options.progress ? (options.progressNow ? 0 : 1000) : 1 << 30));
  int status = 0;
  size_t drawn = 0;
  std::vector<SheetEntry> sheet;
  for (size_t printed = 0; printed < count;) {
    std::vector<Drawn> ready;
    size_t finishedNow = 0;
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait_for(hold, std::chrono::milliseconds(100), [&] { return done[printed] != 0; });
      while (printed + ready.size() < count && done[printed + ready.size()]) {
        ready.push_back(std::move(results[printed + ready.size()]));
      }
      finishedNow = finished;
    }
    if (!ready.empty()) bar.Clear();
    for (Drawn& d : ready) {
      if (d.skipped) {
        ++printed;
        continue;
      }
      ++drawn;
      if (!d.warning.empty()) {
        std::fflush(stdout);
        std::fprintf(stderr, "vamor: %s: warning: %s\n", EscapedName(inputs[printed].path).c_str(),
                     d.warning.c_str());
      }
      if (d.error.empty()) {
        WriteStdout(d.line);
      } else {
        status = 1;
        std::fflush(stdout);
        std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(inputs[printed].path).c_str(),
                     d.error.c_str());
      }
      if (!options.sheetPath.empty()) sheet.push_back(std::move(d.entry));
      ++printed;
    }
    if (options.progress) bar.Update(finishedNow, count);
  }
  for (std::thread& t : threads) t.join();
  bar.Clear();
  if (StopOnInterrupt::signal() != 0) {
    // What was in hand is drawn and written whole; the sheet would show
    // only part of the batch, so it is not written.
    std::string ignored;
    FlushStdout(&ignored);
    std::fprintf(stderr, "vamor: %s after %zu images\n",
                 StopOnInterrupt::signal() == SIGINT ? "interrupted" : "terminated", drawn);
    ReleaseDrawingCaches();
    return 128 + StopOnInterrupt::signal();
  }
  if (!options.sheetPath.empty()) {
    const bool written = outputs.Write(
        sheetFile,
        [&](OutputSink* sink, std::string* why) {
          return WriteContactSheet(sheet, options.sheetColumns, sink, why);
        },
        &error);
    if (!written) {
      std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(options.sheetPath).c_str(),
                   error.c_str());
      status = 1;
    } else {
      WriteStdout(EscapedName(options.sheetPath) + ": contact sheet of " +
                  std::to_string(sheet.size()) + " images\n");
    }
  }
  ReleaseDrawingCaches();
  return status;
}

}  // namespace vamor_tool
