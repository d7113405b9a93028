#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "channel/message.hpp"
#include "common/error.hpp"

namespace gdo::protocol {

// A launcher message whose payload lacks an element its type needs, or has one of the wrong
// kind. The launcher never sends one.
class MalformedMessage : public Error {
public:
    using Error::Error;
};

// The type code of `message`: the first element of a non-empty array, or the message itself when
// it is a whole number. Nothing for any other shape, and for a first element that is not a whole
// number.
std::optional<long long> typeCode(const channel::Message& message);

// Element `index` of the array `message` as a text. Throws MalformedMessage when it is missing or
// not a text.
std::string textAt(const channel::Message& message, std::size_t index);

// Like textAt, but a null element gives nothing.
std::optional<std::string> optionalTextAt(const channel::Message& message, std::size_t index);

// Element `index` as a whole number, a fraction cut toward zero. A number beyond the range of
// int gives nothing (no widget value can take it). Throws MalformedMessage when the element is
// missing or not a number.
std::optional<int> wholeNumberAt(const channel::Message& message, std::size_t index);

// True only when element `index` is present and is the flag true.
bool flagSetAt(const channel::Message& message, std::size_t index);

}  // namespace gdo::protocol
