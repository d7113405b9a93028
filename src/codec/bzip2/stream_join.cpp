#include "codec/bzip2/stream_join.hpp"

#include <cstdint>

#include "codec/bzip2/bzip2.hpp"

namespace gdo::bzip2 {
namespace {

constexpr std::size_t HEADER_BYTES = 4;       // "BZh" and the level digit
constexpr std::size_t BLOCK_CRC_OFFSET = 10;  // after the header and the 48-bit block magic
constexpr std::uint64_t END_MAGIC = 0x177245385090ULL;
constexpr unsigned END_MARK_BITS = 48 + 32;  // end magic and combined CRC

std::uint32_t readBigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24U) | (std::uint32_t{p[1]} << 16U) |
           (std::uint32_t{p[2]} << 8U) | std::uint32_t{p[3]};
}

// `count` bits (at most 64) starting at bit `position`, most significant bit first.
std::uint64_t readBits(const Bytes& data, std::size_t position, unsigned count) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < count; ++i) {
        const std::size_t bit = position + i;
        const unsigned byte = data[bit / 8];
        value = (value << 1U) | ((byte >> (7U - static_cast<unsigned>(bit % 8))) & 1U);
    }
    return value;
}

// Appends bit strings to a byte buffer, most significant bit first.
class BitWriter {
public:
    void putBits(std::uint64_t value, unsigned count) {
        for (unsigned i = count; i-- > 0;) putBit(static_cast<unsigned>((value >> i) & 1U));
    }

    // The first `bitCount` bits of the byte-aligned `source`.
    void putBitString(const std::uint8_t* source, std::size_t bitCount) {
        const std::size_t wholeBytes = bitCount / 8;
        if (usedBits_ == 0) {
            bytes_.insert(bytes_.end(), source, source + wholeBytes);
        } else {
            const unsigned shift = usedBits_;
            for (std::size_t i = 0; i < wholeBytes; ++i) {
                bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (source[i] >> shift));
                bytes_.push_back(static_cast<std::uint8_t>(source[i] << (8U - shift)));
            }
        }
        const unsigned tailBits = static_cast<unsigned>(bitCount % 8);
        if (tailBits > 0)
            putBits(static_cast<std::uint64_t>(source[wholeBytes] >> (8U - tailBits)), tailBits);
    }

    Bytes finish() && { return std::move(bytes_); }

    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

private:
    void putBit(unsigned bit) {
        if (usedBits_ == 0) bytes_.push_back(0);
        bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << (7U - usedBits_)));
        usedBits_ = (usedBits_ + 1) % 8;
    }

    Bytes bytes_;
    unsigned usedBits_ = 0;  // bits already used in the last byte; 0 when it is full or absent
};

// The bit length of `stream` without its end mark and padding, checked against its block CRC.
std::size_t blockBitsEnd(const Bytes& stream, std::uint32_t blockCrc) {
    for (unsigned padding = 0; padding < 8; ++padding) {
        const std::size_t end = stream.size() * 8 - padding;
        if (end < (BLOCK_CRC_OFFSET + 4) * 8 + END_MARK_BITS) break;
        const std::size_t markStart = end - END_MARK_BITS;
        if (readBits(stream, markStart, 48) == END_MAGIC &&
            readBits(stream, markStart + 48, 32) == blockCrc) {
            return markStart;
        }
    }
    throw Bzip2Error("bzip2 compressor wrote a block stream of an unexpected shape");
}

}  // namespace

Bytes joinSingleBlockStreams(std::span<const Bytes> streams, int level) {
    BitWriter out;
    std::size_t total = 0;
    for (const Bytes& stream : streams) total += stream.size();
    out.reserve(total);
    out.putBits(0x425A68, 24);  // "BZh"
    out.putBits(static_cast<std::uint64_t>('0' + level), 8);
    std::uint32_t combinedCrc = 0;
    for (const Bytes& stream : streams) {
        if (stream.size() < BLOCK_CRC_OFFSET + 4) {
            throw Bzip2Error("bzip2 compressor wrote a block stream of an unexpected shape");
        }
        const std::uint32_t blockCrc = readBigEndian32(stream.data() + BLOCK_CRC_OFFSET);
        const std::size_t end = blockBitsEnd(stream, blockCrc);
        out.putBitString(stream.data() + HEADER_BYTES, end - HEADER_BYTES * 8);
        combinedCrc = ((combinedCrc << 1U) | (combinedCrc >> 31U)) ^ blockCrc;
    }
    out.putBits(END_MAGIC, 48);
    out.putBits(combinedCrc, 32);
    return std::move(out).finish();
}

}  // namespace gdo::bzip2
