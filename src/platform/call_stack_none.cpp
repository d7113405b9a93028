// No symbol reader is built for this system: crash reports carry their first line only.
#include "platform/call_stack.hpp"

namespace gdo::platform {

std::vector<void*> currentCalls() {
    return {};
}

std::string describeCall(const void*) {
    return "??";
}

}  // namespace gdo::platform
