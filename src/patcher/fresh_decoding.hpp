#pragma once

#include <cstdint>

#include "patcher/hashed_replacement.hpp"

namespace gdo::bzip2 {
class ReadAheadReader;
}

namespace gdo {

// Writes what `plain` decodes to into `copy`, a piece at a time so that the plain content is
// never held whole. False, with the writing stopped, once the content would pass `most` bytes.
bool writeDecoded(bzip2::ReadAheadReader& plain, HashedReplacement& copy, std::uint64_t most);

}  // namespace gdo
