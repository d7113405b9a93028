#include "common/crash_report.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

#include "common/error.hpp"
#include "patcher/atomic_file_writer.hpp"

namespace gdo {
namespace {

std::string demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? readable.get() : mangled;
}

std::string describeFrame(const boost::stacktrace::frame& frame) {
    std::string line = frame.name();
    if (line.empty()) line = "??";
    const std::string file = frame.source_file();
    if (!file.empty()) line += " at " + file + ":" + std::to_string(frame.source_line());
    return line;
}

std::vector<std::string> outermostFirst(const boost::stacktrace::stacktrace& trace) {
    std::vector<std::string> lines;
    for (auto frame = trace.rbegin(); frame != trace.rend(); ++frame) {
        lines.push_back(describeFrame(*frame));
    }
    return lines;
}

}  // namespace

Failure describeFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const Error& traced) {
        return {demangle(typeid(traced).name()), traced.what(), outermostFirst(traced.trace())};
    } catch (const std::exception& plain) {
        return {demangle(typeid(plain).name()), plain.what(), {}};
    } catch (...) {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {type ? demangle(type->name()) : "unknown", "", {}};
    }
}

void writeCrashReport(const Failure& failure, const std::filesystem::path& file) {
    std::string report = failure.typeName + ": " + failure.message + "\n";
    for (const std::string& level : failure.trace) report += level + "\n";
    // Replaced as a whole, as every file the program writes: a symbolic link standing at the
    // report's name is replaced, never followed, and a torn report is never left.
    AtomicFileWriter out(file);
    out.write(asBytes(report));
    out.commit();
}

}  // namespace gdo
