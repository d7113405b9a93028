#pragma once

#include <cstdint>

namespace gdo::bsdiff {

// The patch format's 64-bit integers: little-endian magnitude in the low 63 bits, the sign in
// the top bit of the last byte.
inline void encodeSignMagnitude(std::int64_t value, std::uint8_t* out) {
    std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
        out[i] = static_cast<std::uint8_t>(magnitude & 0xFFU);
        magnitude >>= 8U;
    }
    if (value < 0) out[7] = static_cast<std::uint8_t>(out[7] | 0x80U);
}

// Decodes the 8 bytes at `in`; a set sign bit with magnitude 0 reads as 0. The result always
// fits: the magnitude has 63 bits.
inline std::int64_t decodeSignMagnitude(const std::uint8_t* in) {
    std::uint64_t magnitude = in[7] & 0x7FU;
    for (int i = 6; i >= 0; --i) magnitude = (magnitude << 8U) | in[i];
    const auto value = static_cast<std::int64_t>(magnitude);
    return (in[7] & 0x80U) != 0 ? -value : value;
}

}  // namespace gdo::bsdiff
