#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <map>
#include <mutex>
#include <string>

#include "modules/tool_modules.h"

namespace vamor_tool {
namespace {

// The folder of the running executable, from the kernel's own record of it.
bool ExecutableFolder(std::string* folder, std::string* error) {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (length <= 0) {
    *error = "cannot find the tool's own place (/proc/self/exe)";
    return false;
  }
  path[length] = '\0';
  std::string self(path);
  *folder = self.substr(0, self.find_last_of('/'));
  return true;
}

}  // namespace

ModuleFunction LoadToolModule(const char* fileName, std::string* error) {
  // Batch workers decode in parallel: the first one loads, the others wait
  // for it. A module that failed is tried again by the next call.
  static std::mutex mutex;
  static std::map<std::string, ModuleFunction> loaded;
  std::lock_guard<std::mutex> lock(mutex);
  auto known = loaded.find(fileName);
  if (known != loaded.end()) return known->second;
  std::string folder;
  if (!ExecutableFolder(&folder, error)) return nullptr;
  const std::string path = folder + "/" VAMOR_MODULE_FOLDER "/" + fileName;
  // Every symbol is bound now, so that a missing one fails here with a
  // message, not later with a crash; nothing of the module becomes visible
  // to what loads after it.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* cause = dlerror();
    *error = "cannot load " + path + ": " + (cause != nullptr ? cause : "unknown error");
    return nullptr;
  }
  auto entry = reinterpret_cast<ModuleFunction (*)()>(dlsym(handle, "vamor_tool_module"));
  if (entry == nullptr) {
    *error = path + " is not a module of this tool";
    dlclose(handle);
    return nullptr;
  }
  // The module stays loaded until the process ends.
  const ModuleFunction offered = entry();
  loaded.emplace(fileName, offered);
  return offered;
}

}  // namespace vamor_tool
