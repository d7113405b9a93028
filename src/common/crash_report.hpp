#pragma once

#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace gdo {

// What a crash report says about one failure.
struct Failure {
    std::string typeName;            // the exception's class, demangled
    std::string message;             // its text
    std::vector<std::string> trace;  // call levels, outermost first; empty when unknown
};

// Describes the failure held by `error`: type, message and the calls that led to the place where
// it was thrown.
Failure describeFailure(std::exception_ptr error);

// The report's text: "Type: message", then one line per call level, each line prefixed with
// `indent`.
std::string composeCrashReport(const Failure& failure, std::string_view indent = "");

inline constexpr const char* CRASH_REPORT_FILE = "crash.txt";

// Replaces `file` with the report: "Type: message", then one line per call level. Throws
// std::system_error when the file cannot be written.
void writeCrashReport(const Failure& failure,
                      const std::filesystem::path& file = CRASH_REPORT_FILE);

// The crash path of both processes: writes crash.txt for the failure held by `error`. When the
// report cannot be written, the failure goes to standard error under `reporter`, the name of
// the failing process, and the answer is false: the caller then tells no one else.
bool reportCrash(std::exception_ptr error, std::string_view reporter);

}  // namespace gdo
