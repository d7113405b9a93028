#pragma once

#include <optional>

#include "common/bytes.hpp"

namespace gdo::bzip2 {

// The same result as `decompress` (the same bytes, or the same Bzip2Error), with the blocks of
// the stream decoded side by side on `threads` threads (0: one per hardware thread). Anything
// the block-parallel decoding cannot vouch for is decoded serially instead.
Bytes decompressParallel(ByteView compressed, unsigned threads = 0);

// The block-parallel decoding alone: the bytes that `decompress` gives, or nothing when the
// input is not a clean run of streams whose every block and stream checksum agree (false block
// magic that cannot be resolved, damage, truncation, trailing bytes); never throws Bzip2Error.
std::optional<Bytes> tryDecompressParallel(ByteView compressed, unsigned threads = 0);

}  // namespace gdo::bzip2
