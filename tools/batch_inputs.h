// The files a batch scores: paths from the command line or a list file,
// directories expanded recursively to their image files.
#pragma once

#include <string>
#include <vector>

namespace vamor_tool {

struct BatchInput {
  std::string path;
  // Why the path gave no file to score (missing path, directory without
  // images, unreadable directory); empty for a file to score.
  std::string error;
};

// Reads one path per line from `listFile` ("-" for standard input); blank
// lines are skipped and a trailing carriage return is dropped.
bool ReadPathList(const std::string& listFile, std::vector<std::string>* paths, std::string* error);

// Each path in order: a file stays as given (whatever its name), a directory
// becomes its image files (by extension, sorted, subdirectories included;
// symbolic links to directories are not followed, which rules out loops).
std::vector<BatchInput> ExpandInputs(const std::vector<std::string>& paths);

}  // namespace vamor_tool
