#include "codec/parallel_bzip2_pool.hpp"

#include <algorithm>
#include <new>

#include "codec/parallel_bzip2_blocks.hpp"

namespace gdo::bzip2 {

namespace {

// libbz2's fast decoder keeps four bytes per byte of the largest block of the level.
constexpr std::size_t STATE_BYTES_PER_BLOCK_BYTE = 4;

std::size_t blockRoom(std::uint8_t level) {
    return std::size_t{100'000} * static_cast<std::size_t>(level - '0');
}

}  // namespace

BlockDecodePool::BlockDecodePool(const std::uint8_t* input, std::uint8_t level, unsigned threads,
                                 std::size_t memoryBudget)
    : input_(input),
      level_(level),
      threads_(std::max(threads, 1u)),
      window_(2 * std::size_t{threads_}),
      memoryBudget_(memoryBudget),
      stateBytes_((STATE_BYTES_PER_BLOCK_BYTE + 1) * blockRoom(level)),
      largestOutput_(blockRoom(level)) {}

BlockDecodePool::~BlockDecodePool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    workers_.clear();
}

void BlockDecodePool::add(PlannedBlock block, std::size_t available) {
    plan_.push_back(block);
    {
        std::lock_guard lock(mutex_);
        slots_.push_back({block, available, false, false, Bytes()});
    }
    changed_.notify_all();
    // Workers are started as blocks come, so a small stream does not start many threads.
    if (workers_.size() < threads_) workers_.emplace_back([this] { work(); });
}

bool BlockDecodePool::ready(std::size_t index) {
    std::lock_guard lock(mutex_);
    return slots_[index].done;
}

bool BlockDecodePool::take(std::size_t index, Bytes& output) {
    std::unique_lock lock(mutex_);
    if (index > taken_) {
        // Blocks passed over give their memory back; those still decoding drop it when done.
        for (std::size_t skipped = taken_; skipped < index; ++skipped) {
            if (!slots_[skipped].done) continue;
            heldBytes_ -= slots_[skipped].output.capacity();
            slots_[skipped].output = Bytes();
        }
        taken_ = index;  // lets the workers reach it even when the reader skipped far ahead
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return slots_[index].done; });
    Slot& slot = slots_[index];
    heldBytes_ -= slot.output.capacity();
    if (slot.decoded) output.swap(slot.output);
    const std::size_t spare = slot.output.capacity();
    if (spare > 0 && heldBytes_ + spare <= memoryBudget_) {
        heldBytes_ += spare;
        spares_.push_back(std::move(slot.output));
    }
    slot.output = Bytes();
    taken_ = index + 1;
    changed_.notify_all();
    return slot.decoded;
}

// Called with the lock held.
bool BlockDecodePool::mayStartNext() const {
    if (next_ >= slots_.size() || next_ >= taken_ + window_) return false;
    if (next_ == taken_) return true;  // the reader waits for it
    return heldBytes_ + (decoding_ + 1) * decodingCost() <= memoryBudget_;
}

void BlockDecodePool::work() {
    for (;;) {
        Slot* slot = nullptr;
        std::size_t index = 0;
        Bytes output;
        std::size_t expectedSize = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                next_ = std::max(next_, taken_);
                return stopping_ || mayStartNext();
            });
            if (stopping_) return;
            index = next_++;
            slot = &slots_[index];
            ++decoding_;
            expectedSize = largestOutput_ + largestOutput_ / 4;  // blocks of one stream differ
            if (!spares_.empty()) {
                output = std::move(spares_.back());
                spares_.pop_back();
                heldBytes_ -= output.capacity();
            }
        }
        bool decoded = false;
        try {
            const ByteView input(input_, slot->available);
            decoded = blocks::decodeWrappedBlock(
                blocks::wrapBlock(input, slot->block.beginBit, slot->block.endBit, level_), output,
                expectedSize);
        } catch (const std::bad_alloc&) {
            decoded = false;  // the reader decodes this block itself or gives up
        }
        {
            std::lock_guard lock(mutex_);
            --decoding_;
            largestOutput_ = std::max(largestOutput_, output.size());
            if (index < taken_) output = Bytes();  // passed over while it was decoding
            heldBytes_ += output.capacity();
            slot->done = true;
            slot->decoded = decoded;
            slot->output = std::move(output);
        }
        changed_.notify_all();
    }
}

}  // namespace gdo::bzip2
