#pragma once

#include <optional>
#include <string>

namespace gdo::tools {

// A command line that the tool cannot use (EX_USAGE of <sysexits.h>).
inline constexpr int EXIT_USAGE = 64;

struct ToolDescription {
    const char* name;   // the program's name, "gdo-patch"
    std::string usage;  // "usage: gdo-patch ...", one or more lines, ending in a line break
};

// When the first argument is --help or --version, prints the answer on standard output and
// gives the exit status 0; otherwise gives none and the tool reads its arguments itself.
std::optional<int> answerStandardOption(int argc, char** argv, const ToolDescription& tool);

// Prints "NAME: PROBLEM" (when there is one) and the usage on standard error; gives EXIT_USAGE.
int usageError(const ToolDescription& tool, const std::string& problem = {});

}  // namespace gdo::tools
