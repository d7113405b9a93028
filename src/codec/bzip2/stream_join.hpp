#pragma once

#include <span>

#include "common/bytes.hpp"

namespace gdo::bzip2 {

// Joins streams that each hold exactly one block, as libbz2 writes them, into one stream with
// those blocks in order and the combined CRC of them all. Throws Bzip2Error when a piece is not
// such a stream.
Bytes joinSingleBlockStreams(std::span<const Bytes> streams, int level);

}  // namespace gdo::bzip2
