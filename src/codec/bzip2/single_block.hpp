#pragma once

#include <cstddef>

#include "codec/bzip2/format.hpp"
#include "common/bytes.hpp"

namespace gdo::bzip2 {

// The largest input that always fits into one block at `level`: runs of 4 equal bytes grow by a
// fifth in a block, so 4/5 of what it holds.
constexpr std::size_t largestSingleBlockInput(int level) {
    return format::blockCapacity(level) / 5 * 4;
}

// One stream of `plain` written by libbz2 itself; a single block when `plain` is no longer
// than largestSingleBlockInput(level).
Bytes compressWithLibbz2(ByteView plain, int level);

}  // namespace gdo::bzip2
