// Test images listed in a folder's index.tsv (file, width, height, dpi, ...),
// read at their documented resolution. A folder without an index gives none.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pgm_reader.h"

namespace test_images {

struct IndexedImage {
  std::string name;
  vamor_tool::GreyImage image;
};

inline void ReadIndexedImages(const std::string& dir, std::vector<IndexedImage>* out) {
  std::ifstream index(dir + "/index.tsv");
  std::string line;
  std::getline(index, line);  // header
  while (std::getline(index, line)) {
    std::istringstream fields(line);
    std::string file;
    int w, h, dpi;
    if (!(fields >> file >> w >> h >> dpi)) continue;
    IndexedImage entry{file, {}};
    std::string error;
    if (!vamor_tool::ReadPgmFile(dir + "/" + file, &entry.image, &error)) {
      ADD_FAILURE() << file << ": " << error;
      continue;
    }
    entry.image.dpi = dpi;
    out->push_back(std::move(entry));
  }
}

}  // namespace test_images
