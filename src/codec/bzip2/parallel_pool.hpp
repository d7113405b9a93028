#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "codec/bzip2/buffer_cache.hpp"
#include "codec/bzip2/input_pages.hpp"
#include "common/bytes.hpp"

namespace gdo::bzip2 {

// A stretch of the input that is believed to hold exactly one block.
struct PlannedBlock {
    std::uint64_t beginBit;  // at its block magic
    std::uint64_t endBit;    // at the next magic
};

// What the reader gets next from a block.
struct BlockPiece {
    enum class Kind {
        Bytes,   // the block's next decoded bytes
        Ended,   // every byte has been handed out, and the block decoded whole at its planned
                 // bounds, checksum included
        Failed,  // the block did not decode at its planned bounds; what it handed out is void
        NotYet,  // nothing is ready, and the reader chose not to wait
    };
    Kind kind;
    ByteView bytes;  // for `Bytes`: valid until the next call of `next`
};

// Decodes planned blocks on worker threads, in the order they were added, at most `window`
// blocks ahead of the reader, and hands each block's decoded bytes to the reader in pieces of
// at most PIECE_BYTES as they come, so that even a block that decodes to many megabytes holds
// little memory. The input may still be arriving: a block is added once the bytes up to its end
// are in, and the bytes already in never move.
class BlockDecodePool {
public:
    static constexpr std::size_t PIECE_BYTES = std::size_t{1} << 20;

    // `input` is where the stream's bytes are (or will be) stored; `level` is its level digit.
    // `memoryBudget` bounds what blocks decoding ahead of the reader hold (a decoder's tables,
    // the realigned block, pieces not yet taken); the block the reader is at always decodes, up
    // to two pieces ahead of it, whatever the budget. `pages`, when given, is told of each
    // block's input once the block is copied out of it.
    BlockDecodePool(const std::uint8_t* input, std::uint8_t level, unsigned threads,
                    std::size_t memoryBudget = SIZE_MAX, InputPages* pages = nullptr);
    ~BlockDecodePool();
    BlockDecodePool(const BlockDecodePool&) = delete;
    BlockDecodePool& operator=(const BlockDecodePool&) = delete;

    // Adds a block, all of whose bytes are among the first `available` of the input.
    void add(PlannedBlock block, std::size_t available);

    std::size_t size() const { return plan_.size(); }
    const PlannedBlock& planned(std::size_t index) const { return plan_[index]; }

    // The next piece of block `index`, waiting for it when `wait` is set. A block's bytes are
    // handed out before its checksum is reached: only `Ended` vouches for them. Indices never
    // fall from call to call; a later index passes over what is left of the blocks before it.
    BlockPiece next(std::size_t index, bool wait);

private:
    struct Piece {
        ScratchBuffer buffer;
        std::size_t size;
    };
    struct Slot {
        PlannedBlock block;
        std::size_t available;
        // Decoded and not yet taken: a few at a time, and nothing held once the block is done
        // with, since a stream of many gigabytes has tens of thousands of slots.
        std::vector<Piece> pieces;
        bool finished = false;  // no more pieces come
        bool ended = false;     // ... and the block decoded whole
    };

    void work();
    void decode(std::size_t index);
    std::optional<bool> decodeOwn(std::size_t index);
    bool decodeWithLibbz2(std::size_t index);
    void releasePages(const PlannedBlock& block);
    std::optional<ScratchBuffer> roomForPiece(std::size_t index);
    void deliver(std::size_t index, std::optional<Piece> piece, bool last, bool ended);
    void dropPieces(Slot& slot);
    bool mayStartNext() const;
    bool mayTakePiece(std::size_t index) const;
    std::size_t stateCost(const PlannedBlock& block) const;

    const std::uint8_t* input_;
    std::uint8_t level_;
    unsigned threads_;
    std::size_t window_;
    std::size_t memoryBudget_;
    InputPages* pages_;
    BufferCache cache_;
    std::size_t inUse_ = 0;           // bytes held by blocks being decoded and pieces not taken
    std::vector<PlannedBlock> plan_;  // the adding thread's own copy, read without the lock
    std::deque<Slot> slots_;          // a deque: workers hold references while it grows
    std::optional<Piece> handedOut_;  // the reader's current piece
    std::set<std::size_t> waitingForRoom_;  // blocks whose worker waits for a piece's memory
    std::size_t next_ = 0;                  // the next block a worker takes up
    std::size_t taken_ = 0;  // the block the reader is at; those before it are done with
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::jthread> workers_;
};

}  // namespace gdo::bzip2
