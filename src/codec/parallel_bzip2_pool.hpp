#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "common/bytes.hpp"

namespace gdo::bzip2 {

// A stretch of the input that is believed to hold exactly one block.
struct PlannedBlock {
    std::uint64_t beginBit;  // at its block magic
    std::uint64_t endBit;    // at the next magic
};

// Decodes planned blocks on worker threads, in the order they were added, at most `window`
// blocks ahead of the reader, so the memory held by decoded blocks waiting to be read stays
// bounded. The input may still be arriving: a block is added once the bytes up to its end are
// in, and the bytes already in never move.
class BlockDecodePool {
public:
    // `input` is where the stream's bytes are (or will be) stored; `level` is its level digit.
    // `memoryBudget` bounds what decoded blocks waiting to be read, spare buffers and blocks
    // being decoded may hold (those last counted as a decoder's state and the largest block
    // seen so far); the block the reader waits for is decoded whatever the budget.
    BlockDecodePool(const std::uint8_t* input, std::uint8_t level, unsigned threads,
                    std::size_t memoryBudget = SIZE_MAX);
    ~BlockDecodePool();
    BlockDecodePool(const BlockDecodePool&) = delete;
    BlockDecodePool& operator=(const BlockDecodePool&) = delete;

    // Adds a block, all of whose bytes are among the first `available` of the input.
    void add(PlannedBlock block, std::size_t available);

    std::size_t size() const { return plan_.size(); }
    const PlannedBlock& planned(std::size_t index) const { return plan_[index]; }

    // True once block `index` has been decoded or failed to.
    bool ready(std::size_t index);

    // Waits for block `index` and swaps its output into `output`, the old contents of which
    // become a spare buffer. False when the block did not decode. Indices must rise from call
    // to call; blocks passed over are never decoded, or their output is dropped.
    bool take(std::size_t index, Bytes& output);

private:
    struct Slot {
        PlannedBlock block;
        std::size_t available;
        bool done = false;
        bool decoded = false;
        Bytes output;
    };

    void work();
    bool mayStartNext() const;
    std::size_t decodingCost() const { return stateBytes_ + largestOutput_; }

    const std::uint8_t* input_;
    std::uint8_t level_;
    unsigned threads_;
    std::size_t window_;
    std::size_t memoryBudget_;
    std::size_t stateBytes_;          // a decoder's tables and the block's realigned copy
    std::size_t largestOutput_;       // the largest block decoded so far, or a full block's room
    std::size_t heldBytes_ = 0;       // decoded blocks not yet taken and spare buffers
    std::size_t decoding_ = 0;        // blocks being decoded
    std::vector<PlannedBlock> plan_;  // the adding thread's own copy, read without the lock
    std::deque<Slot> slots_;          // a deque: workers hold references while it grows
    std::vector<Bytes> spares_;
    std::size_t next_ = 0;   // the next block a worker takes up
    std::size_t taken_ = 0;  // blocks before this one are the reader's or passed over
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::jthread> workers_;
};

}  // namespace gdo::bzip2
