#pragma once

#include <array>
#include <string>

#include "common/bytes.hpp"

namespace gdo {

// Digests are compared as text, so they are always written in lowercase.
inline std::string lowerHex(ByteView bytes) {
    static constexpr std::array<char, 16> DIGITS = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                    '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        hex.push_back(DIGITS[byte >> 4U]);
        hex.push_back(DIGITS[byte & 0x0FU]);
    }
    return hex;
}

}  // namespace gdo
