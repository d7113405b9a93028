#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "codec/bzip2/buffer_cache.hpp"
#include "common/bytes.hpp"

namespace gdo::bzip2 {

// The codec's own decoder of one bzip2 block. libbz2 finds each symbol's code a bit at a time;
// this one looks codes up in tables, several times faster on the small files of a game.
//
// It takes only the blocks an encoder writes: not randomised, complete prefix codes, at most as
// many selectors as libbz2 keeps, every symbol within the block's room and within the data. It
// refuses anything else before producing a byte of the block, and leaves it to libbz2, which
// gives such a block's bytes or its fault. What it takes it decodes as libbz2 does: the bytes it
// produces are libbz2's for the same block, up to where the checksum is compared.
class BlockDecoder {
public:
    // Its tables come from `cache` when one is given, and go back to it.
    explicit BlockDecoder(BufferCache* cache = nullptr) : cache_(cache) {}
    ~BlockDecoder();
    BlockDecoder(const BlockDecoder&) = delete;
    BlockDecoder& operator=(const BlockDecoder&) = delete;

    // Reads the block whose magic starts at bit `bit` of `data`, in a stream whose blocks hold at
    // most `room` bytes; false when it refuses the block.
    bool read(ByteView data, std::uint64_t bit, std::size_t room);

    // Just past the block's last bit, after a `read` that took it.
    std::uint64_t endBit() const { return endBit_; }
    std::uint32_t storedCrc() const { return storedCrc_; }

    // The block's next decoded bytes, written to the front of `out`: fewer than it has room for
    // only when the block is done.
    std::size_t produce(std::span<std::uint8_t> out);

    // No byte left to produce.
    bool exhausted() const { return left_ == 0 && runLeft_ == 0; }
    // Exhausted, and not in want of a run's count, which libbz2 takes as corrupt.
    bool done() const { return exhausted() && equal_ < RUN_START; }
    // The checksum of the bytes produced so far.
    std::uint32_t crc() const { return ~crc_; }

private:
    static constexpr unsigned RUN_START = 4;  // equal bytes after which a count of more follows

    bool readSymbols(ByteView data, std::uint64_t bit, std::size_t room);
    // Follows the links of a long block from several places at once into `walked_`, the bytes
    // going in pieces of `arena`, which has room for the block and a part-filled piece of each
    // chain.
    void walkInChains(std::size_t size, ScratchBuffer arena);
    template <typename NextByte>
    std::size_t produceWith(std::span<std::uint8_t> out, NextByte nextByte);
    // Copies walked bytes to the front of `out` a word at a time, up to where two equal bytes
    // meet: no run lies before that.
    std::size_t copyWithoutRuns(std::span<std::uint8_t> out);
    static constexpr std::size_t WORD_BYTES = 8;
    // Where a word may hold a run, this many bytes then go a byte at a time, so that content of
    // many runs does not look at each word twice.
    static constexpr std::size_t BYTE_AT_A_TIME = 16;

    // Room for `entries` bytes of the block, the first `kept` of them kept.
    void grow(std::size_t entries, std::size_t kept);
    ScratchBuffer take(std::size_t bytes);
    void giveBack(ScratchBuffer buffer);

    BufferCache* cache_;
    // The block's bytes in the low 8 bits, then each one's link to the next.
    ScratchBuffer buffer_;
    std::uint32_t* tt_ = nullptr;
    std::size_t ttSize_ = 0;
    // A long block's bytes in their original order, once its links were followed (in `buffer_`,
    // whose links are then spent); null while they are followed a byte at a time.
    const std::uint8_t* walked_ = nullptr;
    std::uint64_t endBit_ = 0;
    std::uint32_t storedCrc_ = 0;
    std::uint32_t crc_ = 0;
    std::uint32_t position_ = 0;  // the link to the next byte
    std::size_t left_ = 0;        // bytes of the block not yet followed
    std::size_t runLeft_ = 0;     // copies of `last_` still to produce
    std::uint8_t last_ = 0;       // the byte just produced
    unsigned equal_ = 0;          // how many times in a row it came; 0 before a run begins
};

}  // namespace gdo::bzip2
