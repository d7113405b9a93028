#pragma once

#include <cstddef>

#include "common/bytes.hpp"

namespace gdo::bzip2 {

// The largest input that always fits into one block at `level`: runs of 4 equal bytes grow by a
// fifth in a block, so 4/5 of its room, less the 19 bytes libbz2 keeps for the last run.
constexpr std::size_t largestSingleBlockInput(int level) {
    return (static_cast<std::size_t>(level) * 100000 - 19) / 5 * 4;
}

// One stream of `plain` written by libbz2 itself; a single block when `plain` is no longer
// than largestSingleBlockInput(level).
Bytes compressWithLibbz2(ByteView plain, int level);

}  // namespace gdo::bzip2
