#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "common/bytes.hpp"

namespace gdo::bsdiff {

// Each of a patch's blocks as one bzip2 stream at level 9. Every 640 KiB of a block goes in as
// one bzip2 block or as five of 128 KiB, whichever is smaller: the differences of executables
// compress better in small blocks with their own code tables, sparse or regular data in large
// ones. At most `maxThreads` blocks are compressed at once.
std::vector<Bytes> compressPatchBlocks(std::span<const ByteView> blocks, std::size_t maxThreads);

}  // namespace gdo::bsdiff
