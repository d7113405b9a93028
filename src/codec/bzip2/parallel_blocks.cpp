#include "codec/bzip2/parallel_blocks.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <thread>

namespace gdo::bzip2::blocks {
namespace {

using format::bitsAt;
using format::BitWriter;
using format::BLOCK_MAGIC;
using format::CRC_BITS;
using format::END_MAGIC;
using format::HEADER_BYTES;
using format::MAGIC_BITS;

constexpr std::array<std::uint64_t, 2> MAGICS = {BLOCK_MAGIC, END_MAGIC};
constexpr unsigned SHIFTS = 8;

// A magic that starts at bit `shift` of some byte fills the whole next byte with bits
// [8 - shift, 16 - shift) of the magic. For each value of that next byte this table holds the
// (magic, shift) pairs it fits, bit 8 * magic + shift, so most bytes are passed over with one
// look-up.
constexpr std::array<std::uint16_t, 256> makeNextByteTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned magic = 0; magic < MAGICS.size(); ++magic) {
        for (unsigned shift = 0; shift < SHIFTS; ++shift) {
            const auto next = static_cast<std::uint8_t>(MAGICS[magic] >> (32 + shift));
            table[next] =
                static_cast<std::uint16_t>(table[next] | (1u << (magic * SHIFTS + shift)));
        }
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> NEXT_BYTE_TABLE = makeNextByteTable();

}  // namespace

std::vector<Marker> scanMarkers(ByteView data, std::size_t firstByte, std::size_t lastByte) {
    std::vector<Marker> markers;
    const std::uint64_t totalBits = std::uint64_t{data.size()} * 8;
    // A magic needs the byte after the one it starts in, and more.
    const std::size_t endByte = data.empty() ? 0 : std::min(lastByte, data.size() - 1);
    for (std::size_t at = firstByte; at < endByte; ++at) {
        std::uint16_t fits = NEXT_BYTE_TABLE[data[at + 1]];
        while (fits != 0) {
            const auto index = static_cast<unsigned>(__builtin_ctz(fits));
            fits = static_cast<std::uint16_t>(fits & (fits - 1));
            const std::uint64_t bit = std::uint64_t{at} * 8 + index % SHIFTS;
            const std::uint64_t magic = MAGICS[index / SHIFTS];
            if (bit + MAGIC_BITS <= totalBits && bitsAt(data, bit, MAGIC_BITS) == magic) {
                markers.push_back({bit, magic == END_MAGIC});
            }
        }
    }
    std::sort(markers.begin(), markers.end(),
              [](const Marker& a, const Marker& b) { return a.bit < b.bit; });
    return markers;
}

std::vector<Marker> scanMarkersParallel(ByteView data, std::size_t firstByte, std::size_t lastByte,
                                        unsigned threads) {
    constexpr std::size_t MIN_SLICE = std::size_t{1} << 20;
    lastByte = std::min(lastByte, data.size());
    if (firstByte >= lastByte) return {};
    const std::size_t range = lastByte - firstByte;
    const std::size_t slices = std::clamp<std::size_t>(range / MIN_SLICE, 1, std::max(threads, 1u));
    const std::size_t sliceBytes = (range + slices - 1) / slices;
    const auto sliceBegin = [&](std::size_t slice) {
        return std::min(lastByte, firstByte + slice * sliceBytes);
    };
    std::vector<std::vector<Marker>> found(slices);
    {
        std::vector<std::jthread> scanners;
        for (std::size_t slice = 1; slice < slices; ++slice) {
            scanners.emplace_back([&, slice] {
                found[slice] = scanMarkers(data, sliceBegin(slice), sliceBegin(slice + 1));
            });
        }
        found[0] = scanMarkers(data, sliceBegin(0), sliceBegin(1));
    }
    std::vector<Marker> markers;
    for (const auto& part : found) markers.insert(markers.end(), part.begin(), part.end());
    return markers;
}

std::size_t wrappedSize(std::uint64_t beginBit, std::uint64_t endBit) {
    return HEADER_BYTES +
           static_cast<std::size_t>((endBit - beginBit + MAGIC_BITS + CRC_BITS + 7) / 8);
}

void wrapBlockInto(ByteView data, std::uint64_t beginBit, std::uint64_t endBit, std::uint8_t level,
                   std::uint8_t* out) {
    BitWriter writer(out);
    writer.put(format::STREAM_MAGIC, format::STREAM_MAGIC_BITS);
    writer.put(level, 8);
    writer.copy(data, beginBit, endBit - beginBit);
    writer.put(END_MAGIC, MAGIC_BITS);
    writer.put(bitsAt(data, beginBit + MAGIC_BITS, CRC_BITS), CRC_BITS);
    writer.padToByte();
}

Bytes wrapBlock(ByteView data, std::uint64_t beginBit, std::uint64_t endBit, std::uint8_t level) {
    Bytes wrapped(wrappedSize(beginBit, endBit));
    wrapBlockInto(data, beginBit, endBit, level, wrapped.data());
    return wrapped;
}

WrappedBlockDecoder::WrappedBlockDecoder(ByteView wrapped, BufferCache* cache) {
    if (cache != nullptr) {
        stream_.bzalloc = &BufferCache::allocateForLibbz2;
        stream_.bzfree = &BufferCache::freeForLibbz2;
        stream_.opaque = cache;
    }
    ok_ = wrapped.size() <= UINT_MAX && BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(wrapped.data()));
    stream_.avail_in = static_cast<unsigned>(std::min<std::size_t>(wrapped.size(), UINT_MAX));
}

WrappedBlockDecoder::~WrappedBlockDecoder() {
    if (ok_) BZ2_bzDecompressEnd(&stream_);
}

WrappedBlockDecoder::Result WrappedBlockDecoder::decode(std::span<std::uint8_t> out) {
    if (!ok_ || done_) return {Status::Failed, 0};
    std::size_t produced = 0;
    do {
        const std::size_t room = std::min<std::size_t>(out.size() - produced, UINT_MAX);
        stream_.next_out = reinterpret_cast<char*>(out.data() + produced);
        stream_.avail_out = static_cast<unsigned>(room);
        const int status = BZ2_bzDecompress(&stream_);
        produced += room - stream_.avail_out;
        if (status == BZ_STREAM_END) {
            done_ = true;
            return {stream_.avail_in == 0 ? Status::Ended : Status::Failed, produced};
        }
        // Input used up short of the end: the block needs more than it was cut to.
        if (status != BZ_OK || (stream_.avail_out > 0 && stream_.avail_in == 0)) {
            done_ = true;
            return {Status::Failed, produced};
        }
    } while (produced < out.size());
    return {Status::More, produced};
}

bool decodeWrappedBlock(ByteView wrapped, Bytes& out) {
    WrappedBlockDecoder decoder(wrapped);
    // Room for a block of the largest size at this level; only long runs decode to more.
    const std::size_t blockSize = blockRoom(wrapped[HEADER_BYTES - 1]);
    out.resize(std::max(out.capacity(), blockSize + blockSize / 16));
    std::size_t produced = 0;
    for (;;) {
        const auto result = decoder.decode(std::span<std::uint8_t>(out).subspan(produced));
        produced += result.produced;
        if (result.status != WrappedBlockDecoder::Status::More) {
            out.resize(produced);
            return result.status == WrappedBlockDecoder::Status::Ended;
        }
        out.resize(out.size() * 2);
    }
}

}  // namespace gdo::bzip2::blocks
