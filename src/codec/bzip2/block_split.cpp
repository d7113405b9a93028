#include "codec/bzip2/block_split.hpp"

#include <cstdint>

#include "codec/bzip2/format.hpp"

namespace gdo::bzip2 {
namespace {

// Bytes that a run of `length` equal input bytes takes in a block after libbz2's first
// run-length stage: runs of 4 to 255 become the 4 bytes and a count byte.
std::size_t encodedRunLength(std::uint32_t length) {
    return length < 4 ? length : 5;
}

constexpr std::uint32_t NO_BYTE = 256;
constexpr std::uint32_t LONGEST_RUN = 255;

}  // namespace

std::vector<std::size_t> blockStarts(ByteView plain, int level) {
    const std::size_t blockCapacity = format::blockCapacity(level);
    std::vector<std::size_t> starts;
    std::size_t blockFill = 0;
    std::uint32_t runByte = NO_BYTE;
    std::uint32_t runLength = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (blockFill >= blockCapacity) {
            // The full block ends before the pending run, which opens the next block.
            starts.push_back(i - runLength);
            blockFill = 0;
        }
        const std::uint32_t byte = plain[i];
        if (byte != runByte || runLength == LONGEST_RUN) {
            if (runByte != NO_BYTE) blockFill += encodedRunLength(runLength);
            runByte = byte;
            runLength = 1;
        } else {
            ++runLength;
        }
    }
    return starts;
}

}  // namespace gdo::bzip2
