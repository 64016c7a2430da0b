/*
 * Turns the paths a user names into a flat list of inputs, each either a file to score or a path
 * with the reason it gives none. ReadPathList gathers paths from a file or standard input;
 * ExpandInputs takes such a list and replaces directories by what WalkDirectory finds below them.
 * A path that fails becomes an entry with an error, so the paths after it are still expanded.
 */
#include "batch_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "image_reader.h"

namespace vamor_tool {
namespace {

namespace fs = std::filesystem;

// Collects the image files below `dir`; unreadable subdirectories become
// inputs with an error so that they are reported, not silently skipped.
void WalkDirectory(const fs::path& dir, std::vector<std::string>* files,
                   std::vector<BatchInput>* problems) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) {
    problems->push_back({dir.string(), ec.message()});
    return;
  }
  // ec is tested in the loop and again after it, so a listing that breaks off midway keeps the
  // files found so far and still records the directory as a problem.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::directory_entry& entry = *it;
    std::error_code typeError;
    // symlink_status looks at the link itself, so a linked directory is not entered; status below
    // follows the link, so a directory linked as x.png is not taken for an image.
    fs::file_status own = entry.symlink_status(typeError);
    if (fs::is_directory(own)) {
      WalkDirectory(entry.path(), files, problems);
    } else if (HasImageExtension(entry.path().filename().string()) &&
               !fs::is_directory(entry.status(typeError))) {
      files->push_back(entry.path().string());
    }
  }
  if (ec) problems->push_back({dir.string(), ec.message()});
}

}  // namespace

bool ReadPathList(const std::string& listFile, std::vector<std::string>* paths,
                  std::string* error) {
  std::ifstream file;
  std::istream* in = &std::cin;
  if (listFile != "-") {
    file.open(listFile);
    if (!file) {
      *error = std::strerror(errno);
      return false;
    }
    in = &file;
  }
  std::string line;
  while (std::getline(*in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) paths->push_back(line);
  }
  if (in->bad()) {
    *error = "read error";
    return false;
  }
  return true;
}

std::vector<BatchInput> ExpandInputs(const std::vector<std::string>& paths) {
  std::vector<BatchInput> inputs;
  for (const std::string& path : paths) {
    struct stat info;
    // stat follows links, so a link to a directory named directly is expanded, unlike one met
    // during the walk.
    if (stat(path.c_str(), &info) != 0) {
      inputs.push_back({path, std::strerror(errno)});
      continue;
    }
    if (!S_ISDIR(info.st_mode)) {
      inputs.push_back({path, ""});
      continue;
    }
    std::vector<std::string> files;
    std::vector<BatchInput> problems;
    WalkDirectory(path, &files, &problems);
    std::sort(files.begin(), files.end());
    if (files.empty() && problems.empty()) {
      inputs.push_back(
          {path, "no image files in directory (.pgm .png .tif .tiff .jpg .jpeg .bmp)"});
    }
    for (std::string& f : files) inputs.push_back({std::move(f), ""});
    for (BatchInput& p : problems) inputs.push_back(std::move(p));
  }
  return inputs;
}

}  // namespace vamor_tool
