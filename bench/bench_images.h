// The real images the benchmarks run on: one of each size in the development
// set, read from samples/ first (the first five ship in the repository) and
// from the development set otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "pgm_reader.h"

namespace vamor_bench {

struct NamedImage {
  const char* label;
  const char* file;
};

inline const NamedImage kImages[] = {
    {"388x374", "kozyilmaz-biokey_fvc2002-db1-b_101_1.pgm"},
    {"512x512", "cuevas1208-fingerprint-recognition_nist-sd4_m89_f0104_08.pgm"},
    {"416x560", "usnistgov-nfiq2_sfinge_sfinge_test01.pgm"},
    {"300x300", "robertvazan-sourceafis-net_unattributed300_candidate1.pgm"},
    {"96x103", "elsegeinyangie-fingerprint-recognition_socofing-real_100__m_left_index_finger.pgm"},
    {"296x560", "cuevas1208-fingerprint-recognition_fvc2002-db2-b_101_2.pgm"},
};

inline bool LoadImage(const char* file, vamor_tool::GreyImage* image) {
  std::string error;
  if (vamor_tool::ReadPgmFile(std::string(VAMOR_SAMPLES_DIR) + "/" + file, image, &error)) {
    return true;
  }
  return vamor_tool::ReadPgmFile(std::string(VAMOR_TESTDATA_DIR) + "/fingerprints/" + file, image,
                                 &error);
}

// The floor of any pass over an image: each pixel read once, and summed so
// that no read can be left out (the compiler's vector code for the build's
// baseline processor).
inline uint64_t ReadEveryPixel(const unsigned char* pixels, size_t count) {
  uint64_t total = 0;
  for (size_t at = 0; at < count;) {
    // Sums of at most 2^16 pixels fit 32 bits and vectorise well.
    const size_t end = count - at < 65536 ? count : at + 65536;
    uint32_t part = 0;
    for (; at < end; ++at) part += pixels[at];
    total += part;
  }
  return total;
}

}  // namespace vamor_bench
