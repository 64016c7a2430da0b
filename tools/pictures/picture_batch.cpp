#include "pictures/picture_batch.h"

#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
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
#include "image_reader.h"
#include "output/checked_output.h"
#include "pictures/contact_sheet.h"

namespace vamor_tool {
namespace {

struct Drawn {
  std::string line;     // what is printed for the image
  std::string error;    // why it could not be drawn; empty when drawn
  std::string warning;  // what the reader noticed about a readable file
  SheetEntry entry;
};

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

Drawn DrawOne(const BatchInput& input, const std::string& picture,
              const ExtractionSettings& settings, vamor::ExtractContext* context,
              const InspectBatchOptions& options) {
  Drawn d;
  d.entry.name = BaseName(input.path);
  d.entry.quality = -1;
  d.error = input.error;
  GreyImage image;
  const ResolutionRule rule = RuleOf(settings);
  std::vector<uint8_t> fileBytes;
  if (d.error.empty()) {
    ReadImageFile(input.path, &image, &d.error, &fileBytes, DecodeLimits{&rule});
    d.warning = image.warning;
  }
  Extraction e;
  if (d.error.empty()) {
    ExtractionRequest request;
    request.feedback = true;
    RunExtraction(image, ResolveDpi(settings, image), context, request, &e, &d.error);
  }
  if (!d.error.empty()) {
    d.entry.feedback = d.error;
    return d;
  }
  d.entry.quality = e.features->quality;
  d.entry.feedback = FeedbackWords(e.feedback, " ");
  if (!options.sheetPath.empty() &&
      !DrawThumbnail(e, options.layers, kSheetThumbnail, &d.entry.thumbnail)) {
    d.error = "out of memory";
    return d;
  }
  std::string where = input.path;
  if (!picture.empty()) {
    PictureLabels labels;
    labels.title = d.entry.name;
    labels.layers = options.layers;
    const int scale = options.scale > 0 ? options.scale : DefaultPictureScale(e.width, e.height);
    const bool written = ReplaceFile(
        picture, {input.path},
        [&](const std::string& temp, std::string* why) {
          return WriteInspectPicture(e, labels, scale, temp, why);
        },
        &d.error);
    if (!written) {
      d.error = EscapedName(picture) + ": " + d.error;
      return d;
    }
    where = picture;
  }
  char text[160];
  std::snprintf(text, sizeof text, ": quality %d, foreground %d%%, disorder %d%s",
                e.features->quality, e.dumps.foregroundPercent, e.dumps.disorderScore,
                d.entry.feedback.empty() ? "" : ", feedback: ");
  d.line = EscapedName(where) + text + FeedbackWords(e.feedback, ", ") + "\n";
  return d;
}

bool MakeFolder(const std::string& dir, std::string* error) {
  struct stat st;
  if (stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    *error = "not a folder";
    return false;
  }
  if (mkdir(dir.c_str(), 0777) == 0) return true;
  *error = std::string("cannot create the folder: ") + std::strerror(errno);
  return false;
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
  std::string error;
  if (!options.outDir.empty() && !MakeFolder(options.outDir, &error)) {
    std::fprintf(stderr, "vamor: %s: %s\n", EscapedName(options.outDir).c_str(), error.c_str());
    return 1;
  }
  std::vector<std::string> pictures = PictureNames(inputs);
  for (std::string& p : pictures) p = options.outDir.empty() ? "" : options.outDir + "/" + p;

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
      if (!context) {
        d.error = why;
      } else {
        try {
          d = DrawOne(inputs[i], pictures[i], settings, context.get(), options);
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
  if (!options.sheetPath.empty()) {
    std::vector<std::string> sources;
    for (const BatchInput& input : inputs) sources.push_back(input.path);
    const bool written = ReplaceFile(
        options.sheetPath, sources,
        [&](const std::string& temp, std::string* why) {
          return WriteContactSheet(sheet, options.sheetColumns, temp, why);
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
