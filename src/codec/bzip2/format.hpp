#pragma once

#include <cstddef>
#include <cstdint>

#include "common/bytes.hpp"

// The layout of a bzip2 stream as far as the codec reads and writes it itself: the stream header
// ("BZh" and the level digit), blocks that each begin with the 48-bit block magic and their CRC,
// and the end mark (the 48-bit end magic and the combined CRC), packed most significant bit
// first and padded to a byte at the end.
namespace gdo::bzip2::format {

inline constexpr std::uint64_t STREAM_MAGIC = 0x425A68;  // "BZh"
inline constexpr unsigned STREAM_MAGIC_BITS = 24;
inline constexpr std::size_t HEADER_BYTES = 4;  // "BZh" and the level digit
inline constexpr std::uint64_t BLOCK_MAGIC = 0x314159265359;
inline constexpr std::uint64_t END_MAGIC = 0x177245385090;
inline constexpr unsigned MAGIC_BITS = 48;
inline constexpr unsigned CRC_BITS = 32;

// The bytes of a block's first run-length stage that libbz2 fills at `level` (1 to 9): it keeps
// 19 of the block's room in reserve for the run that is flushed last.
constexpr std::size_t blockCapacity(int level) {
    return static_cast<std::size_t>(level) * 100000 - 19;
}

// The stream's CRC after `blockCrc`, the next block's own, joins it.
constexpr std::uint32_t combineCrc(std::uint32_t combined, std::uint32_t blockCrc) {
    return ((combined << 1U) | (combined >> 31U)) ^ blockCrc;
}

// True when `data` holds a stream header ("BZh" and a digit from 1 to 9) at byte `offset`.
bool isStreamHeader(ByteView data, std::size_t offset);

// `count` bits (at most 57) starting `bit` bits into `data`; bits past its end read as zero.
std::uint64_t bitsAt(ByteView data, std::uint64_t bit, unsigned count);

// Writes bit strings, most significant bit first, from `out` on, which has room for them.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : out_(out) {}

    // The low `count` bits (at most 56) of `value`.
    void put(std::uint64_t value, unsigned count) {
        pending_ = (pending_ << count) | value;
        pendingBits_ += count;
        while (pendingBits_ >= 8) {
            pendingBits_ -= 8;
            *out_++ = static_cast<std::uint8_t>(pending_ >> pendingBits_);
        }
        pending_ &= (std::uint64_t{1} << pendingBits_) - 1;
    }

    // Bits [beginBit, beginBit + count) of `source`.
    void copy(ByteView source, std::uint64_t beginBit, std::uint64_t count);

    // Zero bits up to the next byte boundary; the end of what was written.
    std::uint8_t* padToByte() {
        if (pendingBits_ > 0) put(0, 8 - pendingBits_);
        return out_;
    }

private:
    std::uint8_t* out_;
    std::uint64_t pending_ = 0;
    unsigned pendingBits_ = 0;  // bits of `pending_` not yet written, fewer than 8
};

}  // namespace gdo::bzip2::format
