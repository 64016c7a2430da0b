// The sub-commands of the vamor tool. Each takes its own argv (argv[0] is
// the command name) and returns the process exit status: 0 success, 1 when
// an input failed, 2 on a usage error.
#pragma once

#include <cstdio>
#include <string>

namespace vamor_tool {

constexpr const char* kVersion = VAMOR_VERSION;

int CommandQuality(int argc, char** argv);
int CommandExtract(int argc, char** argv);
int CommandDecode(int argc, char** argv);
int CommandInspect(int argc, char** argv);
int CommandEvaluate(int argc, char** argv);
int CommandCompare(int argc, char** argv);
int CommandIdentify(int argc, char** argv);

void PrintQualityUsage(std::FILE* out);
void PrintExtractUsage(std::FILE* out);
void PrintDecodeUsage(std::FILE* out);
void PrintInspectUsage(std::FILE* out);
void PrintEvaluateUsage(std::FILE* out);
void PrintCompareUsage(std::FILE* out);
void PrintIdentifyUsage(std::FILE* out);

// "vamor COMMAND: message" on stderr and a pointer to --help; returns 2.
int UsageError(const char* command, const std::string& message);

}  // namespace vamor_tool
