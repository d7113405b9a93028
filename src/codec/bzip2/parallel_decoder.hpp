#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "codec/bzip2/input_pages.hpp"
#include "codec/bzip2/parallel_blocks.hpp"
#include "codec/bzip2/parallel_pool.hpp"
#include "common/bytes.hpp"

namespace gdo::bzip2 {

// Block-parallel decoding of the first bzip2 stream in bytes that may still be arriving. It walks
// the stream block by block, as serial decoding does, taking each block from the pool where the
// guessed bounds held, and checks what serial decoding checks between blocks. Anything it cannot
// vouch for makes it give up, so its result is what `decompress` gives, or nothing. Whatever
// follows the first stream's end is not looked at, as in `decompress`.
class BlockParallelDecoder {
public:
    // `input` is where the bytes are stored as they arrive; once in, they never move.
    // `expectedSize` is the full length when known (0 if not), to size the output well.
    BlockParallelDecoder(const std::uint8_t* input, std::size_t expectedSize, unsigned threads);

    // The first `available` bytes are in: finds the blocks among them, sets them decoding and
    // appends what has been decoded in order so far, without waiting.
    void arrived(std::size_t available);

    // Every byte is in: waits for the remaining blocks. Nothing when the decoding gave up.
    std::optional<Bytes> finish();

    // The pull form, over input that is all in: the blocks start decoding at once, and their
    // bytes are taken a piece at a time, so that only a window of them is ever held. `arrived`
    // and `finish` are not used with it. `memoryBudget` bounds what the pool holds (see
    // BlockDecodePool). `pages`, when given, is told of the input scanned, cut into blocks and
    // passed.
    BlockParallelDecoder(ByteView complete, unsigned threads, std::size_t memoryBudget,
                         InputPages* pages = nullptr);

    // The next decoded bytes, valid until the next call; nothing once the end mark is reached
    // (`ended`) or the decoding gave up. A block's bytes come before its checksum is reached:
    // when the block then fails, the decoding is `spoiled` and those bytes were not the
    // stream's. Giving up without spoiling leaves everything handed out vouched for.
    std::optional<ByteView> nextPiece();
    bool ended() const { return status_ == Status::Ended; }
    bool spoiled() const { return status_ == Status::Spoiled; }
    // Where the stream's end mark starts, once `ended`.
    std::uint64_t endMarkBit() const { return bit_; }

private:
    enum class Status { Reading, Ended, Failed, Spoiled };
    struct Step {
        enum class Kind { Piece, BlockJoined, Pending, Over } kind;
        ByteView bytes;  // for `Piece`
    };

    ByteView input() const { return {input_, available_}; }
    void findBlocks();
    void start();
    void joinBlocks(bool wait);
    Step step(bool wait);
    Step pooledStep(std::size_t marker, bool wait);
    Step retriedStep(std::size_t marker);
    Step joinBlock(std::uint64_t end);
    Step pendingOrOver() const;
    std::uint32_t crcAfterMagicAt(std::uint64_t bit) const;
    std::optional<std::size_t> markerAt(std::uint64_t bit) const;
    void stop(Status status);

    const std::uint8_t* input_;
    std::size_t expectedSize_;
    unsigned threads_;
    std::size_t memoryBudget_ = SIZE_MAX;
    InputPages* pages_ = nullptr;
    InputSweep sweep_{nullptr};
    bool pull_ = false;
    std::size_t available_ = 0;
    bool allArrived_ = false;
    Status status_ = Status::Reading;
    std::uint8_t level_ = 0;
    std::optional<BlockDecodePool> pool_;

    std::size_t scannedTo_ = 0;  // every marker that starts in a byte before this one is known
    std::vector<blocks::Marker> markers_;
    std::vector<std::optional<std::size_t>> plannedAt_;  // per marker: its block in the pool

    // The block at `bit_` (or the end-of-stream magic there), and how far it has come.
    std::uint64_t bit_ = format::HEADER_BYTES * 8;
    std::uint32_t combinedCrc_ = 0;
    std::size_t blockBytes_ = 0;               // its bytes taken from the pool so far
    bool pooledTried_ = false;                 // the pool's piece for it failed
    std::size_t nextSpan_ = 2;                 // the next marker count tried as its length
    std::optional<std::uint64_t> retriedEnd_;  // its end, once decoded whole into `block_`
    Bytes block_;
    Bytes out_;  // the push form's result
};

}  // namespace gdo::bzip2
