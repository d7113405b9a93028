#pragma once

#include <cstddef>
#include <optional>

#include "common/bytes.hpp"

namespace gdo::bzip2 {

// `threads`, or when it is 0 the number of processors the process may use.
unsigned resolveThreads(unsigned threads);

// The same result as `decompress` (the same bytes, or the same Bzip2Error), with the blocks of
// the stream decoded side by side on `threads` threads (0: one per processor the process may
// use). Anything the block-parallel decoding cannot vouch for is decoded serially instead.
Bytes decompressParallel(ByteView compressed, unsigned threads = 0);

// The block-parallel decoding alone: the bytes that `decompress` gives, or nothing when the
// input is not a stream whose every block and checksum the decoding could vouch for (damage,
// truncation, a false block magic it cannot resolve); never throws Bzip2Error.
std::optional<Bytes> tryDecompressParallel(ByteView compressed, unsigned threads = 0);

}  // namespace gdo::bzip2
