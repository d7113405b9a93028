#pragma once

#include <cstddef>
#include <vector>

#include "common/bytes.hpp"

namespace gdo::bzip2 {

// Where libbz2's compressor would close its blocks for `plain` at `level`: the start offsets of
// every block after the first. Each piece between two offsets, compressed on its own, gives
// exactly one block, identical to the one that the whole input's stream holds.
std::vector<std::size_t> blockStarts(ByteView plain, int level);

}  // namespace gdo::bzip2
