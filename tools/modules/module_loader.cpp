#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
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

// Closes the file on every path out of WholeElfFile.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) close(fd);
  }
};

// True when `path` is an ELF shared object of this machine's class whose
// headers and every loaded segment lie within the file. The loader maps a
// file cut short all the same and the process then dies of SIGBUS when it
// touches what is missing; this refuses it first.
bool WholeElfFile(const std::string& path, std::string* error) {
  FdCloser file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat info;
  if (file.fd < 0 || fstat(file.fd, &info) != 0) {
    *error = "cannot load " + path + ": " + std::strerror(errno);
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  ElfW(Ehdr) header;
  if (pread(file.fd, &header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
      std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
      header.e_ident[EI_CLASS] != (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) ||
      header.e_type != ET_DYN || header.e_phentsize != sizeof(ElfW(Phdr))) {
    *error = path + " is not a module of this tool (not a shared object of this machine)";
    return false;
  }
  const uint64_t table = header.e_phoff, tableSize = uint64_t{header.e_phnum} * sizeof(ElfW(Phdr));
  bool whole = table <= size && tableSize <= size - table &&
               uint64_t{header.e_shoff} + uint64_t{header.e_shnum} * header.e_shentsize <= size;
  for (unsigned i = 0; whole && i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    whole =
        pread(file.fd, &segment, sizeof segment, static_cast<off_t>(table + i * sizeof segment)) ==
            static_cast<ssize_t>(sizeof segment) &&
        (segment.p_type != PT_LOAD ||
         (segment.p_offset <= size && segment.p_filesz <= size - segment.p_offset));
  }
  if (!whole) *error = path + " is cut short (" + std::to_string(size) + " bytes)";
  return whole;
}

// Why `info` is not the module `name` of this build of the tool; empty
// when it is.
std::string ModuleMismatch(const ToolModuleInfo* info, const std::string& name) {
  if (info == nullptr || info->size != sizeof(ToolModuleInfo) || info->layout != kModuleLayout ||
      info->version == nullptr || info->name == nullptr || info->function == nullptr) {
    return "is a module of another build of the tool";
  }
  if (std::strcmp(info->version, VAMOR_VERSION) != 0) {
    return std::string("is a module of vamor ") + info->version + ", not of vamor " VAMOR_VERSION;
  }
  if (name != info->name)
    return std::string("is the tool's ") + info->name + " module, not " + name;
  return "";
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
  if (!WholeElfFile(path, error)) return nullptr;
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* cause = dlerror();
    *error = "cannot load " + path + ": " + (cause != nullptr ? cause : "unknown error");
    return nullptr;
  }
  auto entry =
      reinterpret_cast<const ToolModuleInfo* (*)()>(dlsym(handle, "vamor_tool_module_info"));
  const std::string name = std::string(fileName).substr(0, std::strlen(fileName) - 3);
  const std::string mismatch =
      entry == nullptr ? "is not a module of this tool" : ModuleMismatch(entry(), name);
  if (!mismatch.empty()) {
    *error = path + " " + mismatch;
    dlclose(handle);
    return nullptr;
  }
  // The module stays loaded until the process ends.
  const ModuleFunction offered = entry()->function;
  loaded.emplace(fileName, offered);
  return offered;
}

}  // namespace vamor_tool
