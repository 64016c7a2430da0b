// The minutia matcher: comparisons per second of prints already prepared,
// preparation alone, and a set of 80 images with all its 3,160 comparisons,
// extraction included, on images of the matching set.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "api/extract_template.h"
#include "match/minutia_matcher.h"
#include "pgm_reader.h"

namespace {

// Gives 80 * 79 / 2 = 3,160 pairs.
constexpr size_t kSetSize = 80;

// 80 images of the matching set's index.tsv, every third one, so that all
// four sets and their image sizes (256x364 to 448x478) take part.
std::vector<vamor_tool::GreyImage> LoadMatchingSet() {
  // Without an index file the loop ends at once and the vector stays empty; callers check the size
  // and skip.
  std::vector<vamor_tool::GreyImage> images;
  const std::string folder = std::string(VAMOR_TESTDATA_DIR) + "/matching/";
  std::ifstream index(folder + "index.tsv");
  std::string line;
  std::getline(index, line);  // header
  // `n` counts index rows, not loaded images, so rows 0, 3, 6 and so on are tried. An unreadable
  // image is passed over and the walk goes on until 80 are loaded or the rows run out.
  for (int n = 0; images.size() < kSetSize && std::getline(index, line); ++n) {
    if (n % 3 != 0) continue;
    std::string file = line.substr(0, line.find('\t'));
    vamor_tool::GreyImage image;
    std::string error;
    if (vamor_tool::ReadPgmFile(folder + file, &image, &error)) images.push_back(std::move(image));
  }
  return images;
}

const std::vector<vamor_tool::GreyImage>& MatchingSet() {
  static const std::vector<vamor_tool::GreyImage> images = LoadMatchingSet();
  return images;
}

// Extraction and preparation of one image (500 dpi, default settings).
bool Prepare(const vamor_tool::GreyImage& image, vamor::ExtractContext* context,
             vamor::FeatureSet* fs, std::vector<uint8_t>* out, vamor::MatchTemplate* t) {
  int length = 0;
  // `out` must already hold kMaxTemplateBytes. The template bytes are not used afterwards; the
  // matcher is prepared from the features left in `fs`.
  int result = vamor::ExtractTemplateWith(image.width, image.height, image.pixels.data(), 500,
                                          out->data(), &length, context, fs, {});
  // A result of -103 is let through, and PrepareMatchTemplate then decides whether the features
  // can be used. Other negative results end here.
  if (result < 0 && result != -103) return false;
  return vamor::PrepareMatchTemplate(*fs, t) == vamor::kMatchOk;
}

// Images that fail are left out, so the result can be shorter than the set and its indices need
// not match those of MatchingSet(). One context, buffer and feature set serve all the images in
// turn.
std::vector<vamor::MatchTemplate> PreparedSet() {
  std::vector<vamor::MatchTemplate> prepared;
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  auto fs = std::make_unique<vamor::FeatureSet>();
  for (const vamor_tool::GreyImage& image : MatchingSet()) {
    vamor::MatchTemplate t;
    if (Prepare(image, context, fs.get(), &out, &t)) prepared.push_back(std::move(t));
  }
  vamor::FreeExtractContext(context);
  return prepared;
}

void BM_CompareTemplates(benchmark::State& state) {
  const std::vector<vamor::MatchTemplate> prepared = PreparedSet();
  // The walk below starts at the pair (0, 1), so it needs two templates.
  if (prepared.size() < 2) {
    state.SkipWithError("matching set not found");
    return;
  }
  size_t i = 0;
  size_t j = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vamor::CompareTemplates(prepared[i], prepared[j]));
    // Steps through the pairs with i < j and then starts over. With three templates: (0, 1), (0,
    // 2), then j reaches 3 and the pair becomes (1, 2); after that i = 2 and j = 3, which is out
    // of range, so it returns to (0, 1).
    if (++j == prepared.size()) j = ++i + 1;
    if (j >= prepared.size()) i = 0, j = 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CompareTemplates);

void BM_PrepareTemplate(benchmark::State& state) {
  const std::vector<vamor::MatchTemplate> prepared = PreparedSet();
  if (prepared.empty()) {
    state.SkipWithError("matching set not found");
    return;
  }
  size_t i = 0;
  for (auto _ : state) {
    // The minutiae of finished templates serve as raw input again, which leaves extraction out of
    // the timing. Building and destroying `t` is included.
    const std::vector<vamor::MatchMinutia>& m = prepared[i].minutiae;
    vamor::MatchTemplate t;
    benchmark::DoNotOptimize(
        vamor::PrepareMatchTemplate(m.data(), static_cast<int>(m.size()), nullptr, 0, 0, 0, &t));
    if (++i == prepared.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrepareTemplate);

// 80 images extracted and prepared, then every pair compared once.
void BM_MatchSetOf80(benchmark::State& state) {
  const std::vector<vamor_tool::GreyImage>& images = MatchingSet();
  // Unlike the benchmarks above, this one refuses a partial set, since its time stands for 80
  // images.
  if (images.size() < kSetSize) {
    state.SkipWithError("matching set not found");
    return;
  }
  vamor::ExtractContext* context = vamor::CreateExtractContext();
  std::vector<uint8_t> out(vamor::kMaxTemplateBytes);
  auto fs = std::make_unique<vamor::FeatureSet>();
  for (auto _ : state) {
    // Sized up front so that slot k belongs to image k; `ok` marks the slots that may be compared.
    std::vector<vamor::MatchTemplate> prepared(images.size());
    std::vector<bool> ok(images.size());
    for (size_t k = 0; k < images.size(); ++k) {
      ok[k] = Prepare(images[k], context, fs.get(), &out, &prepared[k]);
    }
    int64_t sum = 0;
    for (size_t a = 0; a < images.size(); ++a) {
      for (size_t b = a + 1; b < images.size(); ++b) {
        // Pairs with a failed image are skipped, so the full 3,160 comparisons take place when
        // every image was prepared. The sum keeps the results in use.
        if (ok[a] && ok[b]) sum += vamor::CompareTemplates(prepared[a], prepared[b]);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  vamor::FreeExtractContext(context);
}
BENCHMARK(BM_MatchSetOf80)->Unit(benchmark::kMillisecond);

}  // namespace
