#pragma once

#include <string_view>

namespace gdo {

// Writes `line` and a line break to standard output and flushes it at once, so that lines of
// several threads never interleave and a log ends where the program stopped.
void logLine(std::string_view line);

}  // namespace gdo
