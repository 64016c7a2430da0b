/*
 * Turns an image name into a subject key by matching its stem against a tokenised pattern. The
 * constructor splits the pattern into tokens once, Match backtracks over them and records where
 * each token ends, and Subject cuts the key out of the stem at those ends. NameFolder and NameStem
 * split the name, taking either kind of slash as separator.
 */
#include "name_pattern.h"

#include <cctype>

#include "delimited_text.h"

namespace vamor_evaluate {

namespace {

bool IsWordCharacter(char c) {
  // Passing a negative char to isalnum is undefined, so it goes through unsigned char first.
  return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

const char* const kImageExtensions[] = {".pgm",  ".png", ".tif", ".tiff", ".jpg",
                                        ".jpeg", ".bmp", ".wsq", ".jp2",  ".j2k"};

}  // namespace

std::string NameFolder(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

std::string NameStem(const std::string& name) {
  size_t slash = name.find_last_of("/\\");
  std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
  for (const char* extension : kImageExtensions) {
    std::string_view ext(extension);
    // The strict comparison keeps a name that is nothing but an extension, such as ".png", from
    // ending up empty.
    if (stem.size() > ext.size() &&
        SameName(std::string_view(stem).substr(stem.size() - ext.size()), ext)) {
      stem.resize(stem.size() - ext.size());
      break;
    }
  }
  return stem;
}

NamePattern::NamePattern(const std::string& pattern) {
  int fingers = 0, impressions = 0;
  for (size_t p = 0; p < pattern.size();) {
    if (pattern.compare(p, 6, "FINGER") == 0) {
      tokens_.push_back({Kind::kFinger, ""});
      ++fingers;
      p += 6;
    } else if (pattern.compare(p, 10, "IMPRESSION") == 0) {
      tokens_.push_back({Kind::kImpression, ""});
      ++impressions;
      p += 10;
    } else if (pattern[p] == '*') {
      tokens_.push_back({Kind::kAny, ""});
      ++p;
    } else {
      if (tokens_.empty() || tokens_.back().kind != Kind::kLiteral) {
        tokens_.push_back({Kind::kLiteral, ""});
      }
      tokens_.back().text += pattern[p++];
    }
  }
  if (fingers != 1 || impressions > 1) {
    throw InputError("name pattern '" + pattern +
                     "': it must hold FINGER once and IMPRESSION at most once");
  }
}

// pos never exceeds name.size(), which the compare below needs in order not to throw. Entries of
// ends are overwritten on each retry and hold a valid split only once true is returned.
bool NamePattern::Match(size_t token, const std::string& name, size_t pos,
                        std::vector<size_t>* ends) const {
  if (token == tokens_.size()) return pos == name.size();
  const Token& t = tokens_[token];
  if (t.kind == Kind::kLiteral) {
    if (name.compare(pos, t.text.size(), t.text) != 0) return false;
    (*ends)[token] = pos + t.text.size();
    return Match(token + 1, name, pos + t.text.size(), ends);
  }
  // Place-holders take as little as they can and grow when the rest fails.
  size_t end = t.kind == Kind::kAny ? pos : pos + 1;
  for (; end <= name.size(); ++end) {
    // A longer run would still contain this character, so growing further cannot help.
    if (t.kind != Kind::kAny && !IsWordCharacter(name[end - 1])) return false;
    (*ends)[token] = end;
    if (Match(token + 1, name, end, ends)) return true;
  }
  return false;
}

bool NamePattern::Subject(const std::string& name, std::string* subject) const {
  std::string stem = NameStem(name);
  std::vector<size_t> ends(tokens_.size());
  if (!Match(0, stem, 0, &ends)) return false;
  *subject = NameFolder(name);
  subject->push_back('/');
  size_t begin = 0;
  // With IMPRESSION_FINGER the stem "3_101" has ends 1, 2 and 5: the first piece is skipped and
  // "_101" is appended.
  for (size_t i = 0; i < tokens_.size(); ++i) {
    if (tokens_[i].kind != Kind::kImpression) subject->append(stem, begin, ends[i] - begin);
    begin = ends[i];
    if (tokens_[i].kind == Kind::kFinger) break;
  }
  return true;
}

}  // namespace vamor_evaluate
