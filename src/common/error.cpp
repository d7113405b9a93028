#include "common/error.hpp"

#include "platform/call_stack.hpp"

namespace gdo {

Error::Error(const std::string& message)
    : std::runtime_error(message), calls_(platform::currentCalls()) {}

}  // namespace gdo
