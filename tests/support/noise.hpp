#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "common/bytes.hpp"

namespace gdo::test {

// `size` bytes that bzip2 cannot shrink, the same for the same seed.
inline Bytes noise(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
    return bytes;
}

inline std::string text(const Bytes& bytes) {
    return {bytes.begin(), bytes.end()};
}

}  // namespace gdo::test
