// Comma- or tab-separated tables, read record by record with the line each
// record came from, so that every complaint about the input names its line.
#pragma once

#include <cstddef>
#include <deque>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vamor_evaluate {

// Input that cannot be evaluated: a missing column, a cell that is not a
// number, an image without a quality. The message names the file and line.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws InputError "SOURCE line N: MESSAGE" (line 0: "SOURCE: MESSAGE").
[[noreturn]] void FailAt(const std::string& source, size_t line, const std::string& message);

// Splits `text` into records. The separator is a tab when the first
// non-blank line holds one, else a comma. Fields may be quoted ("a,b", with
// "" for a quote inside); unquoted fields lose spaces around them. Blank
// lines, a byte order mark and carriage returns before line ends are skipped.
// The text must outlive the reader, and each record's fields live until the
// next call.
class DelimitedReader {
 public:
  DelimitedReader(std::string_view text, std::string source);

  // The next non-blank record; false at the end of the text.
  bool Next(std::vector<std::string_view>* fields);
  // The line of the record last returned, counted from 1.
  size_t line() const { return line_; }
  const std::string& source() const { return source_; }
  [[noreturn]] void Fail(const std::string& message) const { FailAt(source_, line_, message); }

 private:
  std::string_view text_;
  std::string source_;
  size_t pos_ = 0;
  size_t line_ = 0;
  size_t nextLine_ = 1;
  char separator_ = ',';
  std::deque<std::string> unquoted_;
};

// A finite decimal number ("12", "-3.5", "1e3", "+2"); false for anything
// else, including "nan", "inf" and trailing characters. The same in every
// locale.
bool ParseNumber(std::string_view text, double* value);

// Column names compare without regard to ASCII case.
bool SameName(std::string_view a, std::string_view b);

// The number of items that a fraction of `count` allows, rounded down, with
// a margin for fractions such as 0.29 that binary floating point cannot hold
// exactly (0.29 * 100 is 28.999999999999996, and means 29).
size_t FractionOf(double fraction, size_t count);

}  // namespace vamor_evaluate
