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

// The commands: name, operands and summary for the usage, and the function
// that runs it. A new command is a row here and a bit of CommandBit with its
// options in option_table.cpp.
const struct {
  const char* name;
  const char* synopsis;  // the command and its operands, as the usage lists them
  const char* summary;
  int (*run)(int, char**);
} kCommands[] = {
    {"quality", "quality PATH...", "score images and directories of images, in parallel",
     CommandQuality},
    {"extract", "extract IMAGE", "extract the features and the template of one image",
     CommandExtract},
    {"decode", "decode TEMPLATE", "print a template file as JSON", CommandDecode},
    {"inspect", "inspect IMAGE -o PNG", "draw the features a score rests on", CommandInspect},
    {"evaluate", "evaluate -c SCORES", "how well the qualities predict a matcher's errors",
     CommandEvaluate},
    {"compare", "compare PRINT PRINT",
     "similarity score of two prints (images, templates,\n"
     "                         minutia records, xyt files); --pairs FILE for a list",
     CommandCompare},
    {"identify", "identify PROBE GALLERY...", "rank gallery prints by their score against a probe",
     CommandIdentify},
};

void PrintUsage(std::FILE* out) {
  std::string text =
      "usage: vamor COMMAND [OPTIONS] ...\n"
      "\n"
      "Fingerprint image quality (0..120) and minutiae templates.\n"
      "\n"
      "commands:\n";
  for (const auto& c : kCommands) {
    std::string line = std::string("  ") + c.synopsis;
    // A synopsis that reaches the summary column puts its summary below.
    line += line.size() < 24 ? std::string(25 - line.size(), ' ') : "\n" + std::string(25, ' ');
    text += line + c.summary + "\n";
  }
  text += "\n" + ImageFormatsParagraph() +
          "\n"
          "  vamor COMMAND --help   options of a command\n"
          "  vamor --version        version\n";
  std::fputs(text.c_str(), out);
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
  for (const auto& c : kCommands) {
    if (std::strcmp(command, c.name) != 0) continue;
    // Each command parses its own arguments; getopt_long names it in its
    // messages through argv[0].
    std::string name = std::string("vamor ") + command;
    std::vector<char*> args(argv + 1, argv + argc);
    args[0] = &name[0];
    args.push_back(nullptr);
    return c.run(argc - 1, args.data());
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
