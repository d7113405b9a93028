#pragma once

#include <string_view>

namespace gdo {

// Writes `line` and a line break to standard output and flushes it at once, so that lines of
// several threads never interleave and a log ends where the program stopped.
void logLine(std::string_view line);
// Two lines written together, for a step that says both at once.
void logLines(std::string_view first, std::string_view second);

}  // namespace gdo
