#include "protocol/message_elements.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace gdo::protocol {
namespace {

const channel::Message& elementAt(const channel::Message& message, std::size_t index) {
    if (!message.is_array() || index >= message.size()) {
        throw MalformedMessage("message " + message.dump() + " has no element " +
                               std::to_string(index));
    }
    return message[index];
}

[[noreturn]] void wrongKind(const channel::Message& message, std::size_t index, const char* kind) {
    throw MalformedMessage("element " + std::to_string(index) + " of message " + message.dump() +
                           " is not " + kind);
}

}  // namespace

std::optional<long long> typeCode(const channel::Message& message) {
    const channel::Message* code = &message;
    if (message.is_array()) {
        if (message.empty()) return std::nullopt;
        code = &message[0];
    }
    if (!code->is_number_integer()) return std::nullopt;
    return code->get<long long>();
}

std::string textAt(const channel::Message& message, std::size_t index) {
    const channel::Message& element = elementAt(message, index);
    if (!element.is_string()) wrongKind(message, index, "a text");
    return element.get<std::string>();
}

std::optional<std::string> optionalTextAt(const channel::Message& message, std::size_t index) {
    if (elementAt(message, index).is_null()) return std::nullopt;
    return textAt(message, index);
}

std::optional<int> wholeNumberAt(const channel::Message& message, std::size_t index) {
    const channel::Message& element = elementAt(message, index);
    if (element.is_number_unsigned()) {
        const auto value = element.get<unsigned long long>();
        if (value > static_cast<unsigned long long>(std::numeric_limits<int>::max())) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    }
    if (element.is_number_integer()) {
        const long long value = element.get<long long>();
        if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            return std::nullopt;
        }
        return static_cast<int>(value);
    }
    if (!element.is_number_float()) wrongKind(message, index, "a number");
    const double cut = std::trunc(element.get<double>());
    if (!(cut >= std::numeric_limits<int>::min() && cut <= std::numeric_limits<int>::max())) {
        return std::nullopt;  // also NaN
    }
    return static_cast<int>(cut);
}

bool flagSetAt(const channel::Message& message, std::size_t index) {
    if (!message.is_array() || index >= message.size()) return false;
    const channel::Message& element = message[index];
    return element.is_boolean() && element.get<bool>();
}

}  // namespace gdo::protocol
