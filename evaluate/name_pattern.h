// The subject of an image from its file name, by a pattern such as
// "*_FINGER_IMPRESSION" (FVC's "101_3", or "db1_101_3" with a prefix).
#pragma once

#include <string>
#include <vector>

namespace vamor_evaluate {

// A pattern is literal text with three kinds of place-holder: FINGER and
// IMPRESSION, each a run of one or more letters and digits, and *, any text
// (also none). It must hold FINGER once and IMPRESSION at most once. It is
// matched against the whole last component of a name, without an image
// file extension (.pgm, .png, .tif, .tiff, .jpg, .jpeg, .bmp, .wsq, .jp2,
// .j2k).
//
// The subject is the name's folder with the text up to the end of FINGER,
// the text of IMPRESSION left out: "set/db1_101_3" and "set/db1_101_7" are
// one subject, "other/db1_101_3" another.
class NamePattern {
 public:
  // Throws InputError for a pattern without FINGER or with a place-holder twice.
  explicit NamePattern(const std::string& pattern);

  // False when the name does not match.
  bool Subject(const std::string& name, std::string* subject) const;

 private:
  enum class Kind { kLiteral, kAny, kFinger, kImpression };
  struct Token {
    Kind kind;
    std::string text;
  };
  bool Match(size_t token, const std::string& name, size_t pos, std::vector<size_t>* ends) const;
  std::vector<Token> tokens_;
};

// The name without its folder and image file extension.
std::string NameStem(const std::string& name);
// The folder part of a name ("" when none).
std::string NameFolder(const std::string& name);

}  // namespace vamor_evaluate
