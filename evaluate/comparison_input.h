// What an evaluation reads: the comparisons of a matcher (probe, gallery,
// score, and whether the two images show one finger) and the qualities of
// the images, in any number of columns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vamor_evaluate {

struct QualityColumn {
  std::string name;
  bool lowerBetter = false;    // low values are good (NFIQ 1: 1 best .. 5 worst)
  std::vector<double> values;  // one per image of EvaluationInput::images
};

struct Comparison {
  uint32_t probe;
  uint32_t gallery;
  double score;  // as read; distances are not turned round here
  bool genuine;
};

struct InputOptions {
  bool distances = false;  // lower scores mean more similar
  // Quality columns to use; empty: every column of the quality table other
  // than the image name, the identity and group columns, and the columns
  // named finger, impression, subject, identity, dpi, resolution, width,
  // height.
  std::vector<std::string> qualityColumns;
  std::vector<std::string> lowerBetter;  // quality columns where low is good
  // A column of the quality table that holds each image's subject
  // (finger); genuine comparisons are then those of one subject.
  std::string identityColumn;
  // Subjects from the image names (NamePattern), e.g. "*_FINGER_IMPRESSION".
  std::string namePattern;
  // A column of the comparisons (per comparison) or of the quality table
  // (per image) naming each one's group, such as the sensor.
  std::string groupColumn;
  bool groupByFolder = false;  // the folder of each image name is its group
};

struct EvaluationInput {
  std::string comparisonSource;
  std::vector<std::string> images;
  std::vector<size_t> imageLine;  // the comparison line that first names each image
  std::vector<Comparison> comparisons;
  std::vector<size_t> comparisonLine;
  bool genuineKnown = false;  // the comparisons had a genuine column
  std::vector<QualityColumn> qualities;
  std::vector<std::string> identity;     // per image, from a column; empty when none
  std::vector<int32_t> subject;          // per image, after FinishInput
  std::vector<std::string> groupNames;   // in order of first appearance
  std::vector<int32_t> imageGroup;       // per image, -1 none (when groups are per image)
  std::vector<int32_t> comparisonGroup;  // per comparison, -1 none
  std::unordered_map<std::string, uint32_t> imageIndex;
};

// Reads the comparisons. A header names the columns probe, gallery, score
// and optionally genuine (1 or 0) and the group column; a table whose first
// line has a number as its third field has no header and holds those four
// columns in that order. Throws InputError naming the line.
void ReadComparisons(std::string_view text, const std::string& source, const InputOptions& options,
                     EvaluationInput* input);

// Reads a quality table: a header, the image name in the column named
// image (else the first column), and the quality columns. Every image of the
// comparisons must have a row (found by its name, else by its name without
// folder and extension); rows of other images are ignored.
void ReadQualities(std::string_view text, const std::string& source, const InputOptions& options,
                   EvaluationInput* input);

// Adds a quality column computed elsewhere (the tool scoring the images):
// one value per image of input->images.
void AddQualityColumn(QualityColumn column, EvaluationInput* input);

// Decides subjects, genuine comparisons and groups once everything is read.
// Subjects come from the identity column, else the name pattern, else from
// the genuine comparisons themselves (images linked by a genuine
// comparison are one subject). Throws InputError when the genuine
// comparisons cannot be told.
void FinishInput(const InputOptions& options, EvaluationInput* input);

}  // namespace vamor_evaluate
