#include "codec/bzip2/stream_join.hpp"

#include <cstdint>
#include <vector>

#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/format.hpp"

namespace gdo::bzip2 {
namespace {

using format::CRC_BITS;
using format::END_MAGIC;
using format::HEADER_BYTES;
using format::MAGIC_BITS;

constexpr std::uint64_t BLOCK_CRC_BIT = (HEADER_BYTES * 8) + MAGIC_BITS;
constexpr unsigned END_MARK_BITS = MAGIC_BITS + CRC_BITS;

// The bit length of `stream` without its end mark and padding, checked against its block CRC.
std::uint64_t blockBitsEnd(ByteView stream, std::uint32_t blockCrc) {
    for (unsigned padding = 0; padding < 8; ++padding) {
        const std::uint64_t end = std::uint64_t{stream.size()} * 8 - padding;
        if (end < BLOCK_CRC_BIT + CRC_BITS + END_MARK_BITS) break;
        const std::uint64_t markStart = end - END_MARK_BITS;
        if (format::bitsAt(stream, markStart, MAGIC_BITS) == END_MAGIC &&
            format::bitsAt(stream, markStart + MAGIC_BITS, CRC_BITS) == blockCrc) {
            return markStart;
        }
    }
    throw Bzip2Error("bzip2 compressor wrote a block stream of an unexpected shape");
}

}  // namespace

Bytes joinSingleBlockStreams(std::span<const Bytes> streams, int level) {
    std::vector<std::uint32_t> crcs;
    std::vector<std::uint64_t> ends;
    std::uint64_t totalBits = HEADER_BYTES * 8 + END_MARK_BITS;
    for (const Bytes& stream : streams) {
        if (stream.size() * 8 < BLOCK_CRC_BIT + CRC_BITS) {
            throw Bzip2Error("bzip2 compressor wrote a block stream of an unexpected shape");
        }
        crcs.push_back(static_cast<std::uint32_t>(format::bitsAt(stream, BLOCK_CRC_BIT, CRC_BITS)));
        ends.push_back(blockBitsEnd(stream, crcs.back()));
        totalBits += ends.back() - HEADER_BYTES * 8;
    }
    Bytes out((totalBits + 7) / 8);
    format::BitWriter writer(out.data());
    writer.put(format::STREAM_MAGIC, format::STREAM_MAGIC_BITS);
    writer.put(std::uint64_t{'0'} + static_cast<std::uint64_t>(level), 8);
    std::uint32_t combinedCrc = 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        writer.copy(streams[i], HEADER_BYTES * 8, ends[i] - HEADER_BYTES * 8);
        combinedCrc = format::combineCrc(combinedCrc, crcs[i]);
    }
    writer.put(END_MAGIC, MAGIC_BITS);
    writer.put(combinedCrc, CRC_BITS);
    writer.padToByte();
    return out;
}

}  // namespace gdo::bzip2
