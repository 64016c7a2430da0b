// vamor: score fingerprint images, extract and decode their templates, and
// draw what a score rests on.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/help_text.h"

namespace vamor_tool {
namespace {

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: vamor COMMAND [OPTIONS] ...\n"
      "\n"
      "Fingerprint image quality (0..120) and minutiae templates.\n"
      "\n"
      "commands:\n"
      "  quality PATH...        score images and directories of images, in parallel\n"
      "  extract IMAGE          extract the features and the template of one image\n"
      "  decode TEMPLATE        print a template file as JSON\n"
      "  inspect IMAGE -o PNG   draw the features a score rests on\n"
      "  evaluate -c SCORES     how well the qualities predict a matcher's errors\n"
      "  compare PRINT PRINT    similarity score of two prints (images, templates,\n"
      "                         minutia records, xyt files); --pairs FILE for a list\n"
      "  identify PROBE GALLERY...\n"
      "                         rank gallery prints by their score against a probe\n"
      "\n",
      out);
  std::fputs(ImageFormatsParagraph().c_str(), out);
  std::fputs(
      "\n"
      "  vamor COMMAND --help   options of a command\n"
      "  vamor --version        version\n",
      out);
}

}  // namespace

}  // namespace vamor_tool

namespace {

int RunCommand(int argc, char** argv) {
  using namespace vamor_tool;
  if (argc < 2) {
    PrintUsage(stderr);
    return 2;
  }
  const char* command = argv[1];
  if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0 ||
      std::strcmp(command, "help") == 0) {
    PrintUsage(stdout);
    return 0;
  }
  if (std::strcmp(command, "--version") == 0 || std::strcmp(command, "-V") == 0) {
    std::printf("vamor %s\n", kVersion);
    return 0;
  }
  int (*run)(int, char**) = std::strcmp(command, "quality") == 0    ? CommandQuality
                            : std::strcmp(command, "extract") == 0  ? CommandExtract
                            : std::strcmp(command, "decode") == 0   ? CommandDecode
                            : std::strcmp(command, "inspect") == 0  ? CommandInspect
                            : std::strcmp(command, "evaluate") == 0 ? CommandEvaluate
                            : std::strcmp(command, "compare") == 0  ? CommandCompare
                            : std::strcmp(command, "identify") == 0 ? CommandIdentify
                                                                    : nullptr;
  if (run != nullptr) {
    // Each command parses its own arguments; getopt_long names it in its
    // messages through argv[0].
    std::string name = std::string("vamor ") + command;
    std::vector<char*> args(argv + 1, argv + argc);
    args[0] = &name[0];
    args.push_back(nullptr);
    return run(argc - 1, args.data());
  }
  std::fprintf(stderr, "vamor: unknown command '%s'\n", command);
  std::fputs("Try 'vamor --help' for more information.\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Every command reports its own failures; this catches what slipped past,
  // so that even then the tool ends with a message, not an abort.
  try {
    return RunCommand(argc, argv);
  } catch (const std::bad_alloc&) {
    std::fputs("vamor: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vamor: %s\n", e.what());
  }
  return 1;
}
