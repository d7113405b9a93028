#include "codec/parallel_bzip2_pool.hpp"

#include <algorithm>
#include <new>

#include "codec/parallel_bzip2_blocks.hpp"

namespace gdo::bzip2 {

BlockDecodePool::BlockDecodePool(const std::uint8_t* input, std::uint8_t level, unsigned threads)
    : input_(input),
      level_(level),
      threads_(std::max(threads, 1u)),
      window_(2 * std::size_t{threads_}) {}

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
        taken_ = index;  // lets the workers reach it even when the reader skipped far ahead
        changed_.notify_all();
    }
    changed_.wait(lock, [&] { return slots_[index].done; });
    Slot& slot = slots_[index];
    if (slot.decoded) output.swap(slot.output);
    if (slot.output.capacity() > 0) spares_.push_back(std::move(slot.output));
    slot.output = Bytes();
    taken_ = index + 1;
    changed_.notify_all();
    return slot.decoded;
}

void BlockDecodePool::work() {
    for (;;) {
        Slot* slot = nullptr;
        Bytes output;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                next_ = std::max(next_, taken_);
                return stopping_ || (next_ < slots_.size() && next_ < taken_ + window_);
            });
            if (stopping_) return;
            slot = &slots_[next_++];
            if (!spares_.empty()) {
                output = std::move(spares_.back());
                spares_.pop_back();
            }
        }
        bool decoded = false;
        try {
            const ByteView input(input_, slot->available);
            decoded = blocks::decodeWrappedBlock(
                blocks::wrapBlock(input, slot->block.beginBit, slot->block.endBit, level_), output);
        } catch (const std::bad_alloc&) {
            decoded = false;  // the reader decodes this block itself or gives up
        }
        {
            std::lock_guard lock(mutex_);
            slot->done = true;
            slot->decoded = decoded;
            slot->output = std::move(output);
        }
        changed_.notify_all();
    }
}

}  // namespace gdo::bzip2
