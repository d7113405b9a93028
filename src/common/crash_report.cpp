#include "common/crash_report.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <typeinfo>

#include "common/bytes.hpp"
#include "common/error.hpp"
#include "platform/atomic_file.hpp"
#include "platform/call_stack.hpp"
#include "platform/throw_hook.hpp"

namespace gdo {
namespace {

std::string demangle(const char* mangled) {
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), &std::free);
    return status == 0 && readable ? readable.get() : mangled;
}

std::vector<std::string> outermostFirst(const std::vector<void*>& calls) {
    std::vector<std::string> lines;
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        lines.push_back(platform::describeCall(*call));
    }
    return lines;
}

// The calls noted where `object` was thrown, outermost first.
std::vector<std::string> callsWhereThrown(const void* object) {
    const std::vector<void*> calls = platform::callsWhereThrown(object);
    std::vector<std::string> lines;
    for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
        // A return address may lie past the end of a function whose last act is the call: the
        // byte before it is inside the call.
        lines.push_back(platform::describeCall(static_cast<const char*>(*call) - 1));
    }
    return lines;
}

}  // namespace

Failure describeFailure(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const Error& traced) {
        return {demangle(typeid(traced).name()), traced.what(), outermostFirst(traced.calls())};
    } catch (const std::exception& plain) {
        return {demangle(typeid(plain).name()), plain.what(), callsWhereThrown(&plain)};
    } catch (...) {
        // Of a thrown value of another kind the object cannot be had here: the latest throw on
        // this thread is taken, which is that value's unless a later one was thrown and caught.
        const std::type_info* type = abi::__cxa_current_exception_type();
        return {type ? demangle(type->name()) : "unknown", "", callsWhereThrown(nullptr)};
    }
}

std::string composeCrashReport(const Failure& failure, std::string_view indent) {
    std::string report = failure.typeName + ": " + failure.message + "\n";
    for (const std::string& level : failure.trace) {
        report.append(indent).append(level).append("\n");
    }
    return report;
}

void writeCrashReport(const Failure& failure, const std::filesystem::path& file) {
    // Replaced as a whole, as every file the program writes: a symbolic link standing at the
    // report's name is replaced, never followed, and a torn report is never left.
    AtomicFileWriter out(file);
    out.write(asBytes(composeCrashReport(failure)));
    out.commit();
}

bool reportCrash(std::exception_ptr error, std::string_view reporter) {
    const Failure failure = describeFailure(std::move(error));
    try {
        writeCrashReport(failure);
    } catch (const std::exception& unwritten) {
        std::cerr << reporter << ": " << failure.typeName << ": " << failure.message << " ("
                  << unwritten.what() << ")" << std::endl;
        return false;
    }
    return true;
}

}  // namespace gdo
