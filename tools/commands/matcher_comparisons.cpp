/*
 * Produces evaluation input from images alone, in two passes over the same file order. The first
 * scores each image and, through a callback, prepares its match template; the second compares the
 * templates pairwise on several threads. Templates, readiness flags, quality values and comparison
 * indices all go by position in `files`.
 */
#include "commands/matcher_comparisons.h"

#include <algorithm>

#include "batch/name_escaping.h"
#include "commands/quality_scoring.h"
#include "match/minutia_matcher.h"
#include "shared_work.h"

namespace vamor_tool {

bool CompareImages(const std::vector<std::string>& files, const ExtractionSettings& settings,
                   int jobs, vamor_evaluate::EvaluationInput* input, size_t* unmatched,
                   std::string* error) {
  const size_t n = files.size();
  std::vector<vamor::MatchTemplate> templates(n);
  // Bytes rather than vector<bool>, whose packed bits could not be written from several threads at
  // once without a race.
  std::vector<uint8_t> ready(n, 0);
  const std::vector<ScoreRow> rows =
      ScoreQualities(files, settings, jobs, [&](size_t index, const Extraction& extraction) {
        ready[index] =
            vamor::PrepareMatchTemplate(*extraction.features, &templates[index]) == vamor::kMatchOk;
      });
  vamor_evaluate::QualityColumn quality;
  quality.name = "vamor_quality";
  *unmatched = 0;
  for (size_t i = 0; i < n; ++i) {
    // The index is checked first because `rows` may be shorter than `files`. A failure here leaves
    // before `input` is touched.
    if (i >= rows.size() || !rows[i].ok()) {
      *error = EscapedName(files[i]) + ": " + (i < rows.size() ? rows[i].error : "not scored");
      return false;
    }
    quality.values.push_back(rows[i].quality);
    *unmatched += ready[i] == 0;
  }

  // Every pair once, the rows of the first image handed out to the threads
  // in turn; each pair's place is fixed, so the table is the same for any
  // number of threads.
  input->comparisonSource = "the matcher's comparisons";
  input->images = files;
  input->imageLine.assign(n, 0);
  input->comparisons.assign(n * (n - 1) / 2, vamor_evaluate::Comparison{});
  input->comparisonLine.assign(input->comparisons.size(), 0);
  input->imageIndex.clear();
  for (size_t i = 0; i < n; ++i) input->imageIndex.emplace(files[i], static_cast<uint32_t>(i));
  vamor_evaluate::ShareOut(n, static_cast<unsigned>(std::max(1, jobs)), [&](size_t i) {
    // Example with n = 4: image 0 fills places 0 to 2, image 1 starts at 1 * 4 - 1 = 3, image 2 at
    // 8 - 3 = 5, which is the last of the 6. The threads thus write separate elements of a table
    // already at full size and need no lock.
    size_t at = i * n - i * (i + 1) / 2;  // pairs (a, b), a < i, come first
    for (size_t j = i + 1; j < n; ++j, ++at) {
      vamor_evaluate::Comparison& c = input->comparisons[at];
      c.probe = static_cast<uint32_t>(i);
      c.gallery = static_cast<uint32_t>(j);
      c.score = ready[i] && ready[j] ? vamor::CompareTemplates(templates[i], templates[j]) : 0;
    }
  });
  vamor_evaluate::AddQualityColumn(std::move(quality), input);
  return true;
}

}  // namespace vamor_tool
