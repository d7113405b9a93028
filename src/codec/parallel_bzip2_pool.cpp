#include "codec/parallel_bzip2_pool.hpp"

#include <algorithm>
#include <new>

#include "codec/parallel_bzip2_blocks.hpp"

namespace gdo::bzip2 {

BlockDecodePool::BlockDecodePool(ByteView data, std::uint8_t level, std::vector<PlannedBlock> plan,
                                 unsigned threads)
    : data_(data),
      level_(level),
      plan_(std::move(plan)),
      window_(2 * std::size_t{std::max(threads, 1u)}),
      slots_(plan_.size()) {
    const std::size_t workers = std::min<std::size_t>(std::max(threads, 1u), plan_.size());
    workers_.reserve(workers);
    for (std::size_t k = 0; k < workers; ++k) workers_.emplace_back([this] { work(); });
}

BlockDecodePool::~BlockDecodePool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    workers_.clear();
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
        std::size_t index = 0;
        Bytes output;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                return stopping_ || next_ >= slots_.size() || next_ < taken_ + window_;
            });
            next_ = std::max(next_, taken_);
            if (stopping_ || next_ >= slots_.size()) return;
            index = next_++;
            if (!spares_.empty()) {
                output = std::move(spares_.back());
                spares_.pop_back();
            }
        }
        const PlannedBlock& block = plan_[index];
        bool decoded = false;
        try {
            decoded = blocks::decodeWrappedBlock(
                blocks::wrapBlock(data_, block.beginBit, block.endBit, level_), output);
        } catch (const std::bad_alloc&) {
            decoded = false;  // the reader decodes this block itself or gives up
        }
        {
            std::lock_guard lock(mutex_);
            slots_[index] = {true, decoded, std::move(output)};
        }
        changed_.notify_all();
    }
}

}  // namespace gdo::bzip2
