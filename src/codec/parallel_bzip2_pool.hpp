#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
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

// Decodes planned blocks on worker threads, in order, at most `window` blocks ahead of the
// reader, so the memory held by decoded blocks waiting to be read stays bounded.
class BlockDecodePool {
public:
    // `level` is the stream's level digit, '1' to '9'.
    BlockDecodePool(ByteView data, std::uint8_t level, std::vector<PlannedBlock> plan,
                    unsigned threads);
    ~BlockDecodePool();
    BlockDecodePool(const BlockDecodePool&) = delete;
    BlockDecodePool& operator=(const BlockDecodePool&) = delete;

    const std::vector<PlannedBlock>& plan() const { return plan_; }

    // Waits for block `index` and swaps its output into `output`, the old contents of which
    // become a spare buffer. False when the block did not decode. Indices must rise from call
    // to call; blocks passed over are never decoded, or their output is dropped.
    bool take(std::size_t index, Bytes& output);

private:
    struct Slot {
        bool done = false;
        bool decoded = false;
        Bytes output;
    };

    void work();

    ByteView data_;
    std::uint8_t level_;
    std::vector<PlannedBlock> plan_;
    std::size_t window_;
    std::vector<Slot> slots_;
    std::vector<Bytes> spares_;
    std::size_t next_ = 0;   // the next block a worker takes up
    std::size_t taken_ = 0;  // blocks before this one are the reader's or passed over
    bool stopping_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::jthread> workers_;
};

}  // namespace gdo::bzip2
