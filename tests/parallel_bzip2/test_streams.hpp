#pragma once

#include <cstdint>
#include <string>

#include "common/bytes.hpp"

namespace gdo::test {

// Deterministic plain content: text-like runs, random bytes and long repeats, interleaved.
Bytes mixedContent(std::size_t size, std::uint32_t seed);

// Content drawn only from a byte set whose block header bitmaps spell the 48-bit block magic,
// so every block compressed from it holds a false block magic right after its header fields.
Bytes contentSpellingBlockMagic(std::size_t size, std::uint32_t seed);

// One bzip2 stream made by libbz2 directly.
Bytes libbz2Compress(ByteView plain, int level);

// The output of a command-line compressor (`command` is run as "command < plain > out").
Bytes compressWithProgram(const std::string& command, ByteView plain);

}  // namespace gdo::test
