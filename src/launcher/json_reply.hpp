#pragma once

#include <optional>
#include <string_view>

#include "channel/message.hpp"

namespace gdo {

// The JSON value of a server's reply body, or none when the body cannot be read as JSON: a
// syntax error, or a number beyond the range that the reader holds (1e400). Both are the same
// unreadable reply to the states that fetch one.
std::optional<channel::Message> readJsonReply(std::string_view body);

}  // namespace gdo
