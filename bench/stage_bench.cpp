// Every stage of the extraction, in the driver's order, timed on its own on
// one real image of each size with the default profile. Each stage starts
// from a copy of the state the stages before it left (the copy is not timed),
// so the figures of one stage can be compared before and after a change:
//   vamor_bench --benchmark_filter='^Stage/388x374/'
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "bench_images.h"
#include "condition/condition.h"
#include "extract/extract_features.h"
#include "flow/flow.h"
#include "minutiae/minutiae.h"
#include "pgm_reader.h"

namespace {

using vamor_bench::kImages;
using vamor_bench::LoadImage;
using vamor_bench::NamedImage;

using vamor::RowImage;
using vamor::ScopedRowImage;

// What the driver holds between its steps.
struct DriverState {
  int width = 0, height = 0;
  vamor::ExtractContext c{};
  ScopedRowImage image, work, mask;
  ScopedRowImage grey;  // the input, for the minutiae's grey check; no step changes it
  std::unique_ptr<vamor::FeatureSet> fs = std::make_unique<vamor::FeatureSet>();
  vamor::SingularCandidates candidates{};
  int disorderScore = 0;

  DriverState() = default;
  // Allocates images of its own instead of sharing the source's, so a step run on the copy leaves
  // the source as it was. fs is absent from the initialiser list: its default initialiser makes a
  // new FeatureSet, which CopyFrom then fills.
  DriverState(const DriverState& o)
      : width(o.width),
        height(o.height),
        c(o.c),
        candidates(o.candidates),
        disorderScore(o.disorderScore) {
    image = ScopedRowImage(width, height);
    work = ScopedRowImage(width, height);
    mask = ScopedRowImage(width, height);
    grey = ScopedRowImage(width, height);
    // Copied here once, because CopyFrom leaves grey out.
    vamor::CopyRowImage(width, height, o.grey, grey);
    CopyFrom(o);
  }
  // Same size assumed.
  void CopyFrom(const DriverState& o) {
    // Restores what the steps change, into images already allocated. Neither c nor grey is copied,
    // since no step assigns to them; a step that did would need its field added here.
    vamor::CopyRowImage(width, height, o.image, image);
    vamor::CopyRowImage(width, height, o.work, work);
    vamor::CopyRowImage(width, height, o.mask, mask);
    *fs = *o.fs;
    // These two carry results between steps: BlockField fills candidates for LocateSingularPoints,
    // and SegmentForeground sets disorderScore for FilterMinutiae.
    candidates = o.candidates;
    disorderScore = o.disorderScore;
  }
};

struct Step {
  const char* name;
  std::function<void(DriverState&)> run;
};

// The driver's steps for the default profile (no mask repair).
const std::vector<Step>& Steps() {
  // Built on the first call and shared after that. The position in the list is the step's
  // identity: StateBefore runs everything ahead of it and Registrar puts it in the benchmark's
  // name, so inserting or moving a step renumbers those after it and changes their entry states.
  static const std::vector<Step> steps = {
      {"Mean3x3", [](DriverState& s) { vamor::Mean3x3(s.width, s.height, s.image); }},
      {"BoxMean",
       [](DriverState& s) {
         // BoxMean works in place, so it gets a copy and image stays whole for NormalizeContrast,
         // which takes both. This copy belongs to the step and is timed with it.
         vamor::CopyRowImage(s.width, s.height, s.image, s.work);
         vamor::BoxMean(s.width, s.height, s.work, s.c.meanRadius);
       }},
      {"NormalizeContrast",
       [](DriverState& s) {
         vamor::NormalizeContrast(s.width, s.height, s.image, s.work, s.c.contrastRadius);
       }},
      {"Mean3x3Twice",
       [](DriverState& s) {
         vamor::Mean3x3(s.width, s.height, s.work);
         vamor::Mean3x3(s.width, s.height, s.work);
       }},
      {"BlockField",
       [](DriverState& s) {
         int cols = 0, rows = 0;
         vamor::BlockGridSize(s.width, s.height, &cols, &rows);
         // Both grids live only for this step, and making them is part of its time. Only the
         // candidates outlast it.
         ScopedRowImage orientation(cols, rows), disorder(cols, rows);
         vamor::EstimateBlockOrientation(s.width, s.height, s.work, cols, rows, orientation,
                                         disorder, s.c.blockFlatLevel);
         vamor::RejectUnreliableBlocks(cols, rows, orientation, disorder, s.c.blockDisorderLimit);
         vamor::FindSingularCandidates(cols, rows, orientation, &s.candidates);
       }},
      {"BuildFlowField",
       [](DriverState& s) {
         // The first step to be handed mask; until here nothing has written to it.
         vamor::BuildFlowField(s.width, s.height, s.work, s.mask, vamor::FlowFieldSettingsOf(s.c));
       }},
      {"LocateSingularPoints",
       [](DriverState& s) {
         vamor::LocateSingularPoints(s.width, s.height, s.mask, &s.candidates, s.fs.get());
       }},
      {"SegmentForeground",
       [](DriverState& s) {
         // The score is kept in the state because FilterMinutiae decides on its grey check by it.
         s.disorderScore = vamor::SegmentForeground(s.width, s.height, s.mask, s.work,
                                                    vamor::SingularPointsOf(*s.fs),
                                                    s.c.segmentRadius, s.c.structureLimit);
       }},
      {"SmoothAlongFlow",
       [](DriverState& s) { vamor::SmoothAlongFlow(s.width, s.height, s.image, s.mask); }},
      {"BinarizeDualMeanWithCodes",
       [](DriverState& s) {
         vamor::BinarizeDualMeanWithCodes(s.width, s.height, s.image, s.work,
                                          vamor::DensityBinarizationOf(s.c));
       }},
      {"ComputeEdgeDensity",
       [](DriverState& s) {
         // work changes its role here: the next step smooths it in place, and
         // BinarizeMeanCodesByDensity then takes it together with image.
         vamor::ComputeEdgeDensity(s.width, s.height, s.work, s.mask, s.c.densityRadius);
       }},
      {"BoxMeanDensity",
       [](DriverState& s) { vamor::BoxMean(s.width, s.height, s.work, s.c.densitySmoothRadius); }},
      {"BinarizeMeanCodesByDensity",
       [](DriverState& s) {
         vamor::BinarizeMeanCodesByDensity(s.width, s.height, s.image, s.work,
                                           vamor::DensityBinarizationOf(s.c));
       }},
      {"SmoothAlongLocalFlow",
       [](DriverState& s) {
         vamor::SmoothAlongLocalFlow(s.width, s.height, s.image, s.c.flowSmoothRadius,
                                     s.c.flowSmoothPasses);
       }},
      {"GradeFlowCoherence",
       [](DriverState& s) {
         vamor::GradeFlowCoherence(s.width, s.height, s.image, s.mask, s.work,
                                   vamor::SingularPointsOf(*s.fs), vamor::CoherenceGradingOf(s.c));
       }},
      {"RepeatFlowSmoothing",
       [](DriverState& s) {
         vamor::RepeatFlowSmoothing(s.width, s.height, s.image, s.mask, s.work);
       }},
      {"BinarizeByDensityAgain",
       [](DriverState& s) {
         vamor::BinarizeByDensity(s.width, s.height, s.image, s.work,
                                  vamor::DensityBinarizationOf(s.c));
       }},
      {"MajorityClean", [](DriverState& s) { vamor::MajorityClean(s.width, s.height, s.image); }},
      {"ThinSkeleton",
       [](DriverState& s) {
         // Thins a copy, so image keeps the cleaned ridges at full width. The skeleton steps that
         // follow take work and mask instead.
         vamor::CopyRowImage(s.width, s.height, s.image, s.work);
         vamor::ThinSkeleton(s.width, s.height, s.work, s.c.thinMaxIterations);
       }},
      {"BridgeRidgeGaps",
       [](DriverState& s) { vamor::BridgeRidgeGaps(s.width, s.height, s.work, s.mask); }},
      {"CleanSkeletonJunctions",
       [](DriverState& s) { vamor::CleanSkeletonJunctions(s.width, s.height, s.work, s.mask); }},
      {"DetectMinutiae",
       [](DriverState& s) {
         vamor::DetectMinutiae(s.width, s.height, s.work, s.mask, s.fs.get());
       }},
      {"FilterMinutiae",
       [](DriverState& s) {
         // The grey check runs only if the profile asks for it and the print is orderly enough:
         // with greyVerify set, a score of 95 gives 1 and a score of 96 gives 0.
         const int greyCheck = s.c.greyVerify != 0 && s.disorderScore <= 95 ? 1 : 0;
         vamor::FilterMinutiae(s.width, s.height, s.grey, s.mask, s.fs.get(), s.c.opposedPairFilter,
                               greyCheck);
         vamor::CompactMinutiae(s.fs.get());
       }},
  };
  return steps;
}

// The state on entry to step `index`, made by running the steps before it.
std::unique_ptr<DriverState> StateBefore(const char* file, size_t index) {
  // Returns null if the image cannot be loaded. Index 0 gives the plain input; a higher index runs
  // all the earlier steps afresh, so the setup grows with the index, outside the timed loop.
  vamor_tool::GreyImage grey;
  if (!LoadImage(file, &grey)) return nullptr;
  auto s = std::make_unique<DriverState>();
  s->width = grey.width, s->height = grey.height;
  // Takes the default settings by value and frees the context at once, so each state has its own.
  vamor::ExtractContext* defaults = vamor::CreateExtractContext();
  s->c = *defaults;
  vamor::FreeExtractContext(defaults);
  s->image = ScopedRowImage(s->width, s->height);
  s->work = ScopedRowImage(s->width, s->height);
  s->mask = ScopedRowImage(s->width, s->height);
  s->grey = ScopedRowImage(s->width, s->height);
  // The pixels arrive as one block without gaps, while a row image is reached through row
  // pointers, hence a copy per row at offset y * width.
  for (int y = 0; y < s->height; ++y) {
    std::memcpy(s->image.get()[y], grey.pixels.data() + static_cast<size_t>(y) * s->width,
                static_cast<size_t>(s->width));
  }
  // Must come before any step runs, as Mean3x3 changes image in place.
  vamor::CopyRowImage(s->width, s->height, s->image, s->grey);
  for (size_t i = 0; i < index; ++i) Steps()[i].run(*s);
  return s;
}

// Pausing and resuming the benchmark's timers asks for the process's CPU
// time, which under Wine is a round trip to the Wine server of about 25 us,
// more than some whole stages take. The Windows build therefore times each
// step with the monotonic clock itself (manual time); elsewhere the pause
// costs well under a microsecond and the timers stay the benchmark's own.
#ifdef _WIN32
constexpr bool kTimeStepsHere = true;
#else
constexpr bool kTimeStepsHere = false;
#endif

void BM_Stage(benchmark::State& state, const char* file, size_t index) {
  // The entry state is made once and kept unchanged. The working copy below is allocated once too,
  // so an iteration only copies into it.
  const std::unique_ptr<DriverState> entry = StateBefore(file, index);
  if (!entry) {
    state.SkipWithError("image not found");
    return;
  }
  DriverState s(*entry);
  for (auto _ : state) {
    if constexpr (kTimeStepsHere) {
      // Without this a step would run on its own output from the iteration before: Mean3x3 would
      // time an image smoothed more each round.
      s.CopyFrom(*entry);
      const auto start = std::chrono::steady_clock::now();
      Steps()[index].run(s);
      // Makes the compiler treat the step's writes as seen, since nothing reads s afterwards. It
      // stands before the clock is read so that the writes count in the time.
      benchmark::ClobberMemory();
      state.SetIterationTime(
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    } else {
      state.PauseTiming();
      s.CopyFrom(*entry);
      state.ResumeTiming();
      Steps()[index].run(s);
      benchmark::ClobberMemory();
    }
  }
  // Items are pixels, so the report gives pixels per second. The 64-bit factor matters: 20000
  // iterations of a 388 by 374 image make 2902240000, more than a 32-bit int holds.
  state.SetItemsProcessed(state.iterations() * int64_t{entry->width} * entry->height);
}

// The constructor of the static object below registers one benchmark per image and step before
// main runs. Steps() builds its list on first use, so it is ready whatever the order of static
// objects.
struct Registrar {
  Registrar() {
    for (const NamedImage& img : kImages) {
      for (size_t i = 0; i < Steps().size(); ++i) {
        char index[24];
        // Counts from 1 with two digits, so names sorted as text keep the driver's order: i = 0 on
        // the 388x374 image gives Stage/388x374/01_Mean3x3.
        std::snprintf(index, sizeof index, "%02zu_", i + 1);
        benchmark::internal::Benchmark* b = benchmark::RegisterBenchmark(
            (std::string("Stage/") + img.label + "/" + index + Steps()[i].name).c_str(), BM_Stage,
            img.file, i);
        b->Unit(benchmark::kMicrosecond);
        // Must go with the branch in BM_Stage that calls SetIterationTime, because the library
        // then takes its time from there.
        if (kTimeStepsHere) b->UseManualTime();
      }
    }
  }
} registrar;

}  // namespace
