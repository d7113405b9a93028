#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace gdo {

// What a crash report says about one failure.
struct Failure {
    std::string typeName;            // the exception's class, demangled
    std::string message;             // its text
    std::vector<std::string> trace;  // call levels, outermost first; empty when unknown
};

// Describes the failure held by `error`: type, message and, for the project's own errors, the
// calls that led to the place where it was raised.
Failure describeFailure(std::exception_ptr error);

inline constexpr const char* CRASH_REPORT_FILE = "crash.txt";

// Replaces `file` with the report: "Type: message", then one line per call level. Throws
// std::system_error when the file cannot be written.
void writeCrashReport(const Failure& failure,
                      const std::filesystem::path& file = CRASH_REPORT_FILE);

}  // namespace gdo
