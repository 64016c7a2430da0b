/*
 * Cuts text into records one line at a time and turns cells into numbers. A reader settles the
 * separator once, on construction; each Next call then moves a position through the text and hands
 * out views, into the text itself for plain fields and into strings the reader owns for quoted
 * ones. Complaints go through FailAt with the line counted along the way.
 */
#include "delimited_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vamor_evaluate {

void FailAt(const std::string& source, size_t line, const std::string& message) {
  if (line == 0) throw InputError(source + ": " + message);
  throw InputError(source + " line " + std::to_string(line) + ": " + message);
}

DelimitedReader::DelimitedReader(std::string_view text, std::string source)
    : text_(text), source_(std::move(source)) {
  if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  // The separator of the whole table, from its first non-blank line.
  for (size_t p = pos_; p < text_.size();) {
    size_t end = text_.find('\n', p);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(p, end - p);
    if (line.find_first_not_of(" \t\r") != std::string_view::npos) {
      separator_ = line.find('\t') != std::string_view::npos ? '\t' : ',';
      break;
    }
    p = end + 1;
  }
}

namespace {

std::string_view Trim(std::string_view s) {
  size_t begin = s.find_first_not_of(" \r");
  if (begin == std::string_view::npos) return {};
  size_t end = s.find_last_not_of(" \r");
  return s.substr(begin, end - begin + 1);
}

}  // namespace

bool DelimitedReader::Next(std::vector<std::string_view>* fields) {
  fields->clear();
  unquoted_.clear();
  while (pos_ < text_.size()) {
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    // The record is cut at the line end before quotes are looked at, so a quoted field cannot run
    // over several lines: it fails as unclosed.
    std::string_view record = text_.substr(pos_, end - pos_);
    pos_ = end + 1;
    // Blank lines advance the count too, so line_ is a position in the text and not the number of
    // the record.
    line_ = nextLine_++;
    if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    if (record.find_first_not_of(" \t") == std::string_view::npos) continue;
    size_t p = 0;
    while (true) {
      size_t start = record.find_first_not_of(' ', p);
      if (start != std::string_view::npos && record[start] == '"') {
        // A quoted field: up to the closing quote, "" standing for one quote.
        std::string value;
        size_t q = start + 1;
        bool closed = false;
        while (q < record.size()) {
          if (record[q] == '"') {
            if (q + 1 < record.size() && record[q + 1] == '"') {
              value += '"';
              q += 2;
              continue;
            }
            closed = true;
            ++q;
            break;
          }
          value += record[q++];
        }
        if (!closed) Fail("a quoted field has no closing quote");
        size_t after = record.find_first_not_of(' ', q);
        if (after != std::string_view::npos && record[after] != separator_) {
          Fail("characters after a closing quote");
        }
        unquoted_.push_back(std::move(value));
        // The view points into the string just stored. A deque keeps its elements in place as it
        // grows at the end; a vector would move them and leave the views of earlier fields
        // dangling.
        fields->push_back(unquoted_.back());
        if (after == std::string_view::npos) break;
        p = after + 1;
        continue;
      }
      size_t sep = record.find(separator_, p);
      if (sep == std::string_view::npos) {
        fields->push_back(Trim(record.substr(p)));
        break;
      }
      fields->push_back(Trim(record.substr(p, sep - p)));
      // With the separator last on the line, p equals the record's length and the next pass adds
      // an empty field: "a," has two fields.
      p = sep + 1;
    }
    return true;
  }
  return false;
}

bool ParseNumber(std::string_view text, double* value) {
  // std::from_chars takes a minus sign but no plus, so one plus is dropped here; the test after it
  // refuses "++2".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, *value);
  // Characters left over make the result false, yet *value may be overwritten by then: "12x"
  // stores 12 and fails.
  return result.ec == std::errc() && result.ptr == end && std::isfinite(*value);
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

size_t FractionOf(double fraction, size_t count) {
  double exact = fraction * static_cast<double>(count);
  double allowed = std::floor(exact * (1 + 1e-12));
  if (allowed <= 0) return 0;
  if (allowed >= static_cast<double>(count)) return count;
  return static_cast<size_t>(allowed);
}

}  // namespace vamor_evaluate
