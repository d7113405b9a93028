#include <boost/stacktrace/frame.hpp>
#include <boost/stacktrace/stacktrace.hpp>

#include "platform/call_stack.hpp"

namespace gdo::platform {

std::vector<void*> currentCalls() {
    std::vector<void*> calls;
    for (const boost::stacktrace::frame& frame : boost::stacktrace::stacktrace()) {
        calls.push_back(const_cast<void*>(static_cast<const void*>(frame.address())));
    }
    return calls;
}

std::string describeCall(const void* address) {
    const boost::stacktrace::frame frame(address);
    std::string line = frame.name();
    if (line.empty()) line = "??";
    const std::string file = frame.source_file();
    if (!file.empty()) line += " at " + file + ":" + std::to_string(frame.source_line());
    return line;
}

}  // namespace gdo::platform
