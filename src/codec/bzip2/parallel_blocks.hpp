#pragma once

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/bzip2/buffer_cache.hpp"
#include "codec/bzip2/format.hpp"
#include "common/bytes.hpp"

// The bit-level pieces of block-parallel bzip2 decoding: finding where blocks may start,
// cutting one block out as a stream of its own, and decoding that stream.
namespace gdo::bzip2::blocks {

// A place where one of the two 48-bit magics occurs. Inside block data the same pattern can
// occur by chance, so a marker is only a candidate boundary.
struct Marker {
    std::uint64_t bit;  // offset from the first bit of the input, most significant bit first
    bool endOfStream;   // the end-of-stream magic rather than the block magic

    bool operator==(const Marker&) const = default;
};

// Every marker that starts in bytes [firstByte, lastByte) of `data` and ends within it, in
// order.
std::vector<Marker> scanMarkers(ByteView data, std::size_t firstByte, std::size_t lastByte);

// The same, split over up to `threads` threads when the range is large.
std::vector<Marker> scanMarkersParallel(ByteView data, std::size_t firstByte, std::size_t lastByte,
                                        unsigned threads);

// The most bytes a block of level digit `level` ('1' to '9') holds before its runs are expanded.
inline std::size_t blockRoom(std::uint8_t level) {
    return std::size_t{100'000} * static_cast<std::size_t>(level - '0');
}

// The bits [beginBit, endBit) of `data`, one block from its magic on, as a complete one-block
// stream of `level` ('1' to '9'): header, the block realigned to bytes, end-of-stream magic and
// the block's own checksum as the stream checksum.
Bytes wrapBlock(ByteView data, std::uint64_t beginBit, std::uint64_t endBit, std::uint8_t level);

// The length of that stream, and the same stream written to `out`, which has room for it.
std::size_t wrappedSize(std::uint64_t beginBit, std::uint64_t endBit);
void wrapBlockInto(ByteView data, std::uint64_t beginBit, std::uint64_t endBit, std::uint8_t level,
                   std::uint8_t* out);

// Decodes a one-block stream made by `wrapBlock` a piece at a time, so that a block's output
// need not be held whole. libbz2 hands out a block's bytes before it reaches the block's
// checksum; only `Ended` vouches for them.
class WrappedBlockDecoder {
public:
    enum class Status {
        More,    // `out` is full and the block goes on
        Ended,   // libbz2 accepted the stream, checksums included, and it ends exactly at the
                 // end of the wrapped bytes, which proves the block ended where it was cut
        Failed,  // anything else
    };
    struct Result {
        Status status;
        std::size_t produced;  // bytes written to the front of `out`
    };

    // `wrapped` must outlive the decoder. libbz2's tables come from `cache` when one is given.
    explicit WrappedBlockDecoder(ByteView wrapped, BufferCache* cache = nullptr);
    ~WrappedBlockDecoder();
    WrappedBlockDecoder(const WrappedBlockDecoder&) = delete;
    WrappedBlockDecoder& operator=(const WrappedBlockDecoder&) = delete;

    // Decodes into `out` until it is full or the block ends. With no room at all, libbz2 still
    // decodes the block's symbols, the most of its work, so that its bytes then come quickly.
    Result decode(std::span<std::uint8_t> out);

private:
    bz_stream stream_{};
    bool ok_ = false;
    bool done_ = false;
};

// Decodes a whole one-block stream made by `wrapBlock` into `out` (its earlier contents are
// dropped, its capacity reused); true when it `Ended`.
bool decodeWrappedBlock(ByteView wrapped, Bytes& out);

}  // namespace gdo::bzip2::blocks
