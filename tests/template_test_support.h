// Small helpers shared by the template tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/extract_context.h"
#include "core/feature_set.h"

namespace vamor_test {

// Zeroing sets both counts to 0 and leaves the grid without rows or columns. The tests depend on
// this, as plain new need not initialise the fields.
inline std::unique_ptr<vamor::FeatureSet> EmptyFeatureSet() {
  std::unique_ptr<vamor::FeatureSet> fs(new vamor::FeatureSet);
  std::memset(fs.get(), 0, sizeof(vamor::FeatureSet));
  return fs;
}

// Appends at the current count without a capacity check, so callers must add at most kMaxMinutiae.
inline void AddMinutia(vamor::FeatureSet* fs, int x, int y, int dir, int type, int spread) {
  const int i = fs->minutiaCount++;
  fs->minutiaX[i] = x;
  fs->minutiaY[i] = y;
  fs->minutiaDir[i] = dir;
  fs->minutiaType[i] = type;
  fs->minutiaSpread[i] = spread;
}

// Works like AddMinutia, with kMaxSingular as the limit. The encoder has codes for type 1 (core),
// 2 (whorl) and -1 (delta).
inline void AddSingular(vamor::FeatureSet* fs, int x, int y, int dir, int type) {
  const int i = fs->singularCount++;
  fs->singularX[i] = x;
  fs->singularY[i] = y;
  fs->singularDir[i] = dir;
  fs->singularType[i] = type;
}

// A context with the defaults of a new one; freed with its owner.
struct ContextDeleter {
  void operator()(vamor::ExtractContext* c) const { vamor::FreeExtractContext(c); }
};
using ContextPtr = std::unique_ptr<vamor::ExtractContext, ContextDeleter>;
inline ContextPtr NewContext() {
  return ContextPtr(vamor::CreateExtractContext());
}

// Writes lower-case digits, high half first, without separators; expected strings must have this
// form or pass through Bytes first.
inline std::string Hex(const uint8_t* bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += digits[bytes[i] >> 4];
    s += digits[bytes[i] & 15];
  }
  return s;
}
inline std::string Hex(const std::vector<uint8_t>& bytes) {
  return Hex(bytes.data(), bytes.size());
}

// Spaces between bytes are ignored: "0A 00 0A" and "0a000a" are the same.
inline std::vector<uint8_t> Bytes(const std::string& hex) {
  std::vector<uint8_t> out;
  // -1 means that no high digit is waiting. In "0A", 0 is held here and A completes the byte 10.
  int value = -1;
  for (char ch : hex) {
    int d = ch >= '0' && ch <= '9'   ? ch - '0'
            : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
            : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                     : -1;
    // Skipped characters do not clear a waiting digit, so "0 A" also gives 10.
    if (d < 0) continue;
    if (value < 0) {
      value = d;
    } else {
      out.push_back(static_cast<uint8_t>(value * 16 + d));
      value = -1;
    }
  }
  // A digit left without a partner is dropped.
  return out;
}

}  // namespace vamor_test
