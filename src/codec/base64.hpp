#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/bytes.hpp"

namespace gdo::base64 {

// Standard alphabet with "=" padding, no line breaks.
std::string encode(ByteView bytes);

// The bytes of `text`, or none unless it is exactly what `encode` writes for them: no other
// characters, no white space, padding only where needed and no stray bits in the last group.
std::optional<Bytes> decode(std::string_view text);

}  // namespace gdo::base64
