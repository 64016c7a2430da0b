/*
 * Turns delimited text into one EvaluationInput: a table of scored comparisons, then tables of
 * quality values per image. ReadComparisons comes first, because it numbers the images in order of
 * first appearance, and those numbers index the per-image arrays from then on. ReadQualities looks
 * up a row for each of these images, AddQualityColumn appends a column made elsewhere, and
 * FinishInput comes last to settle subjects, genuine labels and groups. Bad input ends in FailAt
 * or the reader's Fail with the source and line, and the code after such a call relies on it not
 * returning.
 */
#include "comparison_input.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>
#include <utility>

#include "delimited_text.h"
#include "name_pattern.h"

namespace vamor_evaluate {

namespace {

// Index of the column called `name` in a header, or -1.
int FindColumn(const std::vector<std::string_view>& header, std::string_view name) {
  // The first match wins if a header repeats a name. Callers decide whether -1 is an error or just
  // an optional column left out.
  for (size_t i = 0; i < header.size(); ++i) {
    if (SameName(header[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::string ColumnList(const std::vector<std::string_view>& header) {
  std::string list;
  for (std::string_view name : header) {
    if (!list.empty()) list += ", ";
    list += name;
  }
  return list;
}

// Keeps error messages short: a text of 40 characters is shown whole, one of 41 loses its last and
// gains three dots.
std::string Quoted(std::string_view text) {
  constexpr size_t kShown = 40;
  std::string shown(text.substr(0, kShown));
  if (text.size() > kShown) shown += "...";
  return "'" + shown + "'";
}

// Interns names into indices, in order of first appearance.
class NameTable {
 public:
  // Numbers run from 0 without gaps: a, b, a gives 0, 1, 0. The lookup uses the caller's view, but
  // the stored key views the table's own copy, so the caller's text need not outlive the call.
  // *added tells the caller to note the line of a new name.
  uint32_t Add(std::string_view name, bool* added) {
    auto found = index_.find(name);
    *added = found == index_.end();
    if (!*added) return found->second;
    names_.emplace_back(name);
    uint32_t id = static_cast<uint32_t>(names_.size() - 1);
    index_.emplace(names_.back(), id);
    return id;
  }
  // Copies the names in order of their numbers, so a name's position in the result is the number
  // Add returned.
  std::vector<std::string> Take() { return {names_.begin(), names_.end()}; }

 private:
  std::deque<std::string> names_;  // stable, so the keys stay valid
  std::unordered_map<std::string_view, uint32_t> index_;
};

// Groups named in the comparisons, in the quality table or by folder share this one list, so equal
// names get equal numbers wherever they come from. The search is linear in the number of groups.
int32_t InternGroup(const std::string& name, EvaluationInput* input) {
  for (size_t i = 0; i < input->groupNames.size(); ++i) {
    if (input->groupNames[i] == name) return static_cast<int32_t>(i);
  }
  input->groupNames.push_back(name);
  return static_cast<int32_t>(input->groupNames.size() - 1);
}

// A comparison listed twice (the same probe and gallery) would count twice,
// and one pair marked genuine one way round and impostor the other way has
// no answer: both are refused, naming the later line and the earlier one.
void CheckRepeatedPairs(const EvaluationInput& input, const std::string& source) {
  const std::vector<Comparison>& all = input.comparisons;
  // Sorts row numbers, not the rows, so the comparisons stay in input order and in step with
  // comparisonLine.
  std::vector<uint32_t> order(all.size());
  std::iota(order.begin(), order.end(), 0u);
  const auto pair = [&](uint32_t i) {
    // The key ignores direction: probe 7 with gallery 3 and probe 3 with gallery 7 both give 3 in
    // the high half and 7 in the low half, so the sort brings them together.
    const uint32_t a = std::min(all[i].probe, all[i].gallery);
    const uint32_t b = std::max(all[i].probe, all[i].gallery);
    return (static_cast<uint64_t>(a) << 32) | b;
  };
  std::sort(order.begin(), order.end(), [&](uint32_t i, uint32_t j) {
    const uint64_t p = pair(i), q = pair(j);
    // Ties go by row number, so of two rows with the same pair the one listed earlier comes first.
    return p != q ? p < q : i < j;
  });
  for (size_t k = 1; k < order.size(); ++k) {
    const uint32_t first = order[k - 1], later = order[k];
    if (pair(first) != pair(later)) continue;
    const Comparison& a = all[first];
    const Comparison& b = all[later];
    const std::string names =
        Quoted(input.images[b.probe]) + " with " + Quoted(input.images[b.gallery]);
    const std::string earlier = std::to_string(input.comparisonLine[first]);
    if (a.probe == b.probe) {
      FailAt(source, input.comparisonLine[later],
             "compares " + names + " again (first on line " + earlier + ")");
    }
    if (input.genuineKnown && a.genuine != b.genuine) {
      FailAt(source, input.comparisonLine[later],
             "compares " + names + " as " + (b.genuine ? "genuine" : "impostor") +
                 ", the other way round on line " + earlier + " as " +
                 (a.genuine ? "genuine" : "impostor"));
    }
  }
}

// Skipped when ReadQualities picks the quality columns by itself. A column named in the options is
// used even if it is listed here.
const char* const kDescriptiveColumns[] = {"finger", "impression", "subject", "identity",
                                           "dpi",    "resolution", "width",   "height"};

}  // namespace

// Expects an input without comparisons: rows are appended, while the image numbers start at 0 on
// each call. Each row adds one entry to comparisons and comparisonLine, and to comparisonGroup if
// there is a group column, which keeps the three in step.
void ReadComparisons(std::string_view text, const std::string& source, const InputOptions& options,
                     EvaluationInput* input) {
  input->comparisonSource = source;
  DelimitedReader reader(text, source);
  std::vector<std::string_view> fields;
  if (!reader.Next(&fields)) FailAt(source, 0, "no comparisons");
  int probe = 0, gallery = 1, score = 2, genuine = -1, group = -1;
  double number;
  // A number in the third field marks a data row: a,b,0.7 is data, while probe,gallery,score is a
  // header. A first row of fewer than three fields counts as a header too and then fails for want
  // of a column.
  bool header = !(fields.size() >= 3 && ParseNumber(fields[2], &number));
  // Every row has at most the fields of the first: a longer one has lost a
  // separator or quote, and its fields would be read out of place.
  const size_t width = fields.size();
  // Made now because fields is overwritten by the next row.
  const std::string widthText =
      std::to_string(width) + (header ? " fields in the header" : " fields in the first row");
  if (header) {
    probe = FindColumn(fields, "probe");
    gallery = FindColumn(fields, "gallery");
    score = FindColumn(fields, "score");
    genuine = FindColumn(fields, "genuine");
    for (auto [column, name] :
         {std::pair{probe, "probe"}, {gallery, "gallery"}, {score, "score"}}) {
      if (column < 0) {
        reader.Fail(std::string("no column '") + name + "' (the header names " +
                    ColumnList(fields) + ")");
      }
    }
    // Not finding the group column is no error yet: ReadQualities looks for it among its own
    // columns, and FinishInput fails if neither table had it.
    if (!options.groupColumn.empty()) group = FindColumn(fields, options.groupColumn);
  } else if (fields.size() >= 4) {
    genuine = 3;
  }
  // One more than the highest column in use; absent columns are -1 and do not count. With the
  // header probe,gallery,score,note this is 3, so a row may leave out the note, but one of five
  // fields is refused.
  size_t needed = static_cast<size_t>(std::max({probe, gallery, score, genuine, group})) + 1;
  input->genuineKnown = genuine >= 0;
  NameTable names;
  bool added = false;
  std::string groupName;
  // Without a header the row already read is the first comparison and must go through the loop
  // before another is fetched.
  bool more = header ? reader.Next(&fields) : true;
  for (; more; more = reader.Next(&fields)) {
    if (fields.size() < needed) {
      reader.Fail(std::to_string(fields.size()) + " fields where " + std::to_string(needed) +
                  " are needed");
    }
    if (fields.size() > width) reader.Fail(std::to_string(fields.size()) + " fields, " + widthText);
    Comparison c{};
    uint32_t ids[2];
    int columns[2] = {probe, gallery};
    for (int side = 0; side < 2; ++side) {
      std::string_view name = fields[columns[side]];
      if (name.empty()) reader.Fail(side == 0 ? "the probe is empty" : "the gallery is empty");
      ids[side] = names.Add(name, &added);
      // Keeps the line where each image first appears, parallel to images, so that later failures
      // about an image can point to it.
      if (added) input->imageLine.push_back(reader.line());
    }
    c.probe = ids[0];
    c.gallery = ids[1];
    if (c.probe == c.gallery) reader.Fail("compares " + Quoted(fields[probe]) + " with itself");
    if (!ParseNumber(fields[score], &c.score)) {
      reader.Fail("the score " + Quoted(fields[score]) + " is not a number");
    }
    if (genuine >= 0) {
      std::string_view g = fields[genuine];
      if (g != "0" && g != "1") {
        reader.Fail("genuine must be 1 or 0, not " + Quoted(g));
      }
      c.genuine = g == "1";
    }
    if (group >= 0) {
      groupName.assign(fields[group]);
      // An empty group field is interned like any other name, so such rows form a group of their
      // own.
      input->comparisonGroup.push_back(InternGroup(groupName, input));
    }
    input->comparisons.push_back(c);
    input->comparisonLine.push_back(reader.line());
  }
  if (input->comparisons.empty()) FailAt(source, 0, "no comparisons");
  // Position i in images is the number the comparisons hold, so neither list may be reordered on
  // its own after this.
  input->images = names.Take();
  input->imageIndex.clear();
  for (size_t i = 0; i < input->images.size(); ++i) {
    input->imageIndex.emplace(input->images[i], static_cast<uint32_t>(i));
  }
  CheckRepeatedPairs(*input, source);
}

// Needs the images from ReadComparisons. All rows are read and checked first, then each image
// picks its row; rows for images in no comparison are dropped. Quality columns are appended, so a
// further call adds to those already there.
void ReadQualities(std::string_view text, const std::string& source, const InputOptions& options,
                   EvaluationInput* input) {
  DelimitedReader reader(text, source);
  std::vector<std::string_view> fields;
  if (!reader.Next(&fields)) FailAt(source, 0, "no header");
  const std::vector<std::string_view> header(fields.begin(), fields.end());
  // Copies of the text, as the names are still needed once further rows have been read.
  std::vector<std::string> headerNames(header.begin(), header.end());
  int image = FindColumn(header, "image");
  // Without a column called image, the first column names the images.
  if (image < 0) image = 0;
  int identity = -1, group = -1;
  if (!options.identityColumn.empty()) {
    identity = FindColumn(header, options.identityColumn);
    if (identity < 0) {
      reader.Fail("no identity column '" + options.identityColumn + "' (the header names " +
                  ColumnList(header) + ")");
    }
  }
  // A group column found in the comparisons takes precedence; only without one is it required
  // here, one group per image.
  bool groupPerImage = !options.groupColumn.empty() && input->comparisonGroup.empty();
  if (groupPerImage) {
    group = FindColumn(header, options.groupColumn);
    if (group < 0) {
      reader.Fail("no group column '" + options.groupColumn +
                  "' here nor in the comparisons (the header names " + ColumnList(header) + ")");
    }
  }
  std::vector<int> columns;
  if (!options.qualityColumns.empty()) {
    for (const std::string& name : options.qualityColumns) {
      int column = FindColumn(header, name);
      if (column < 0) {
        reader.Fail("no quality column '" + name + "' (the header names " + ColumnList(header) +
                    ")");
      }
      columns.push_back(column);
    }
  } else {
    for (size_t i = 0; i < header.size(); ++i) {
      int c = static_cast<int>(i);
      // The group column is left out by name as well, because group stays -1 when the comparisons
      // already supplied the groups.
      bool descriptive = c == image || c == identity || c == group ||
                         (!options.groupColumn.empty() && SameName(header[i], options.groupColumn));
      for (const char* name : kDescriptiveColumns) descriptive |= SameName(header[i], name);
      if (!descriptive) columns.push_back(c);
    }
    if (columns.empty())
      reader.Fail("no quality column (the header names " + ColumnList(header) + ")");
  }
  // A misspelt name would otherwise leave a column ranked the wrong way without notice.
  for (const std::string& name : options.lowerBetter) {
    bool found = false;
    for (int c : columns) found |= SameName(header[c], name);
    if (!found) reader.Fail("--lower-better names '" + name + "', which is not a quality column");
  }

  // Rows by image, found by full name or by the name without folder and
  // extension (ambiguous when two rows share it).
  constexpr size_t kAmbiguous = static_cast<size_t>(-1);
  // These lists run parallel by row number. rowIdentity and rowGroup stay empty if their column is
  // not in use.
  std::vector<std::vector<double>> rowValues;
  std::vector<std::string> rowIdentity, rowGroup;
  std::vector<size_t> rowLine;
  std::unordered_map<std::string, size_t> byName, byStem;
  size_t needed = static_cast<size_t>(std::max(image, std::max(identity, group))) + 1;
  for (int c : columns) needed = std::max(needed, static_cast<size_t>(c) + 1);
  while (reader.Next(&fields)) {
    // A row may lack trailing columns that are not used, but may not have more fields than the
    // header.
    if (fields.size() < needed || fields.size() > header.size()) {
      reader.Fail(std::to_string(fields.size()) + " fields where the header has " +
                  std::to_string(header.size()));
    }
    std::string name(fields[image]);
    if (name.empty()) reader.Fail("the image name is empty");
    size_t row = rowLine.size();
    // emplace leaves an existing entry alone and returns it, which gives the earlier row for the
    // message.
    auto [at, fresh] = byName.emplace(name, row);
    if (!fresh) {
      reader.Fail("image " + Quoted(name) + " again (first on line " +
                  std::to_string(rowLine[at->second]) + ")");
    }
    // Sharing a stem is no error in itself: with a/1.png and b/1.png both rows can still be found
    // by full name, and only a lookup by the stem 1 fails.
    auto [stemAt, freshStem] = byStem.emplace(NameStem(name), row);
    if (!freshStem) stemAt->second = kAmbiguous;
    std::vector<double> values(columns.size());
    for (size_t k = 0; k < columns.size(); ++k) {
      std::string_view cell = fields[columns[k]];
      if (cell.empty()) reader.Fail(headerNames[columns[k]] + " is empty");
      if (!ParseNumber(cell, &values[k])) {
        reader.Fail(headerNames[columns[k]] + " " + Quoted(cell) + " is not a number");
      }
    }
    rowValues.push_back(std::move(values));
    rowLine.push_back(reader.line());
    if (identity >= 0) {
      if (fields[identity].empty()) reader.Fail(headerNames[identity] + " is empty");
      rowIdentity.emplace_back(fields[identity]);
    }
    if (group >= 0) rowGroup.emplace_back(fields[group]);
  }

  // Columns from earlier calls stay in front, so this table's column k is at first + k.
  size_t first = input->qualities.size();
  for (int c : columns) {
    QualityColumn q;
    q.name = headerNames[c];
    for (const std::string& name : options.lowerBetter) q.lowerBetter |= SameName(q.name, name);
    q.values.resize(input->images.size());
    input->qualities.push_back(std::move(q));
  }
  if (identity >= 0) input->identity.assign(input->images.size(), std::string());
  if (group >= 0) input->imageGroup.assign(input->images.size(), -1);
  for (size_t i = 0; i < input->images.size(); ++i) {
    const std::string& name = input->images[i];
    // The same value also stands for no row found. That is why the stem branch reports several
    // matches itself, before the check below reports none.
    size_t row = kAmbiguous;
    // The full name is tried first, so an exact match counts even where the stem is ambiguous.
    auto exact = byName.find(name);
    if (exact != byName.end()) {
      row = exact->second;
    } else {
      auto stem = byStem.find(NameStem(name));
      if (stem != byStem.end()) row = stem->second;
      if (stem != byStem.end() && row == kAmbiguous) {
        FailAt(input->comparisonSource, input->imageLine[i],
               "image " + Quoted(name) + " matches several rows of " + source);
      }
    }
    if (row == kAmbiguous) {
      FailAt(input->comparisonSource, input->imageLine[i],
             "image " + Quoted(name) + " has no quality in " + source);
    }
    for (size_t k = 0; k < columns.size(); ++k) {
      input->qualities[first + k].values[i] = rowValues[row][k];
    }
    if (identity >= 0) input->identity[i] = rowIdentity[row];
    if (group >= 0) input->imageGroup[i] = InternGroup(rowGroup[row], input);
  }
}

// The values are read by image number, so they must follow the order of input->images, as those
// from ReadQualities do.
void AddQualityColumn(QualityColumn column, EvaluationInput* input) {
  input->qualities.push_back(std::move(column));
}

namespace {

// Each step links a node to its grandparent, which shortens later searches. With 0 -> 1 -> 2 -> 3,
// a search from 0 links 0 to 2, moves to 2 and then to 3, the root, which is its own parent.
uint32_t FindRoot(std::vector<uint32_t>* parent, uint32_t i) {
  while ((*parent)[i] != i) {
    (*parent)[i] = (*parent)[(*parent)[i]];
    i = (*parent)[i];
  }
  return i;
}

}  // namespace

void FinishInput(const InputOptions& options, EvaluationInput* input) {
  const std::string& source = input->comparisonSource;
  if (input->qualities.empty()) FailAt(source, 0, "no quality column to evaluate");
  // Catches a group column that neither table supplied, for instance when the qualities came
  // through AddQualityColumn alone.
  if (!options.groupColumn.empty() && input->comparisonGroup.empty() && input->imageGroup.empty()) {
    FailAt(source, 1, "no group column '" + options.groupColumn + "'");
  }
  size_t n = input->images.size();
  // Folders replace any groups read per image; an image without a folder goes into the group ".".
  if (options.groupByFolder) {
    input->imageGroup.assign(n, -1);
    for (size_t i = 0; i < n; ++i) {
      std::string folder = NameFolder(input->images[i]);
      input->imageGroup[i] = InternGroup(folder.empty() ? "." : folder, input);
    }
  }

  // Subjects.
  input->subject.assign(n, -1);
  if (!input->identity.empty() || !options.namePattern.empty()) {
    std::unordered_map<std::string, int32_t> subjects;
    NamePattern pattern(options.namePattern.empty() ? "FINGER" : options.namePattern);
    std::string key;
    for (size_t i = 0; i < n; ++i) {
      if (!input->identity.empty()) {
        key = input->identity[i];
        // One finger number in two groups (sensors) is two subjects.
        if (!input->imageGroup.empty() && input->imageGroup[i] >= 0) {
          // The line break keeps the two parts apart: group a with finger bc and group ab with
          // finger c would otherwise give the same key.
          key = input->groupNames[input->imageGroup[i]] + '\n' + key;
        }
      } else if (!pattern.Subject(input->images[i], &key)) {
        FailAt(source, input->imageLine[i],
               "image " + Quoted(input->images[i]) + " does not match the name pattern '" +
                   options.namePattern + "'");
      }
      // The size is taken before the insertion, so a new key gets the next free number and a known
      // key keeps its own.
      auto [at, fresh] = subjects.emplace(key, static_cast<int32_t>(subjects.size()));
      input->subject[i] = at->second;
    }
    // Labels given in the table stand, even if the subjects found here would say otherwise.
    if (!input->genuineKnown) {
      for (Comparison& c : input->comparisons) {
        c.genuine = input->subject[c.probe] == input->subject[c.gallery];
      }
    }
  } else if (input->genuineKnown) {
    // With labels but no names for the subjects, the genuine comparisons link images into
    // subjects: A with B and B with C put all three in one, even if A with C is never listed. An
    // image without a genuine comparison is a subject by itself.
    std::vector<uint32_t> parent(n);
    std::iota(parent.begin(), parent.end(), 0u);
    for (const Comparison& c : input->comparisons) {
      if (c.genuine) parent[FindRoot(&parent, c.probe)] = FindRoot(&parent, c.gallery);
    }
    std::unordered_map<uint32_t, int32_t> subjects;
    // Roots are arbitrary image numbers, so they are renumbered from 0 in order of the images.
    for (size_t i = 0; i < n; ++i) {
      uint32_t root = FindRoot(&parent, static_cast<uint32_t>(i));
      auto [at, fresh] = subjects.emplace(root, static_cast<int32_t>(subjects.size()));
      input->subject[i] = at->second;
    }
  } else {
    FailAt(source, 1,
           "no genuine column: name the subjects with an identity column or a name pattern");
  }

  // Groups per comparison: a comparison between groups belongs to none.
  if (!input->imageGroup.empty()) {
    // Image groups overwrite any group read per comparison. Images in groups 0 and 0 give 0;
    // images in groups 0 and 1 give -1.
    input->comparisonGroup.resize(input->comparisons.size());
    for (size_t k = 0; k < input->comparisons.size(); ++k) {
      int32_t a = input->imageGroup[input->comparisons[k].probe];
      int32_t b = input->imageGroup[input->comparisons[k].gallery];
      input->comparisonGroup[k] = a == b ? a : -1;
    }
  }
}

}  // namespace vamor_evaluate
