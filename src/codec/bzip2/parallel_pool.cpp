#include "codec/bzip2/parallel_pool.hpp"

#include <algorithm>
#include <new>

#include "codec/bzip2/block_decoder.hpp"
#include "codec/bzip2/parallel_blocks.hpp"

namespace gdo::bzip2 {

namespace {

// A decoder keeps four bytes per byte of the largest block of the level, and the codec's own one
// more while it follows a long block's links, besides its fixed state.
constexpr std::size_t TABLE_BYTES_PER_BLOCK_BYTE = 5;
constexpr std::size_t DECODER_STATE_BYTES = std::size_t{64} << 10;
// Pieces decoded ahead of the reader in the block it is at: one to read while the next decodes.
constexpr std::size_t READER_BLOCK_PIECES_AHEAD = 2;

}  // namespace

BlockDecodePool::BlockDecodePool(const std::uint8_t* input, std::uint8_t level, unsigned threads,
                                 std::size_t memoryBudget, InputPages* pages)
    : input_(input),
      level_(level),
      threads_(std::max(threads, 1u)),
      window_(2 * std::size_t{threads_}),
      memoryBudget_(memoryBudget),
      pages_(pages) {}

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
        slots_.push_back({block, available, {}, false, false});
    }
    changed_.notify_all();
    // Workers are started as blocks come, so a small stream does not start many threads.
    if (workers_.size() < threads_) workers_.emplace_back([this] { work(); });
}

BlockPiece BlockDecodePool::next(std::size_t index, bool wait) {
    std::unique_lock lock(mutex_);
    if (handedOut_) {
        inUse_ -= PIECE_BYTES;
        cache_.release(std::move(handedOut_->buffer));
        handedOut_.reset();
    }
    if (index > taken_) {
        // Blocks passed over give their memory back; their workers stop at their next piece.
        for (std::size_t skipped = taken_; skipped < index; ++skipped) dropPieces(slots_[skipped]);
        taken_ = index;
    }
    Slot& slot = slots_[index];
    if (wait) changed_.wait(lock, [&] { return !slot.pieces.empty() || slot.finished; });
    BlockPiece result{BlockPiece::Kind::NotYet, {}};
    if (!slot.pieces.empty()) {
        handedOut_ = std::move(slot.pieces.front());
        slot.pieces.erase(slot.pieces.begin());
        result = {BlockPiece::Kind::Bytes,
                  ByteView(handedOut_->buffer.data.get(), handedOut_->size)};
    } else if (slot.finished) {
        taken_ = index + 1;
        std::vector<Piece>().swap(slot.pieces);
        result = {slot.ended ? BlockPiece::Kind::Ended : BlockPiece::Kind::Failed, {}};
    }
    lock.unlock();
    changed_.notify_all();
    return result;
}

// Called with the lock held.
void BlockDecodePool::dropPieces(Slot& slot) {
    for (Piece& piece : slot.pieces) {
        inUse_ -= PIECE_BYTES;
        cache_.release(std::move(piece.buffer));
    }
    std::vector<Piece>().swap(slot.pieces);
}

std::size_t BlockDecodePool::stateCost(const PlannedBlock& block) const {
    return TABLE_BYTES_PER_BLOCK_BYTE * blocks::blockRoom(level_) + DECODER_STATE_BYTES +
           blocks::wrappedSize(block.beginBit, block.endBit);
}

// Called with the lock held.
bool BlockDecodePool::mayStartNext() const {
    if (next_ >= slots_.size() || next_ >= taken_ + window_) return false;
    if (next_ == taken_) return true;  // the reader waits for it
    // Blocks already decoding that wait for room go first.
    return waitingForRoom_.upper_bound(taken_) == waitingForRoom_.end() &&
           inUse_ + stateCost(slots_[next_].block) + PIECE_BYTES <= memoryBudget_;
}

// Called with the lock held. Of the blocks ahead of the reader, the earliest comes first.
bool BlockDecodePool::mayTakePiece(std::size_t index) const {
    if (index == taken_) return slots_[index].pieces.size() < READER_BLOCK_PIECES_AHEAD;
    const auto earliest = waitingForRoom_.upper_bound(taken_);
    return earliest != waitingForRoom_.end() && *earliest == index &&
           inUse_ + PIECE_BYTES <= memoryBudget_;
}

void BlockDecodePool::work() {
    for (;;) {
        std::size_t index = 0;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] {
                next_ = std::max(next_, taken_);
                return stopping_ || mayStartNext();
            });
            if (stopping_) return;
            index = next_++;
            inUse_ += stateCost(slots_[index].block);
        }
        decode(index);
    }
}

void BlockDecodePool::decode(std::size_t index) {
    Slot& slot = slots_[index];
    bool ended = false;
    try {
        const std::optional<bool> own = decodeOwn(index);
        ended = own ? *own : decodeWithLibbz2(index);
    } catch (const std::bad_alloc&) {
        ended = false;  // the reader decodes this block itself or gives up
    }
    deliver(index, std::nullopt, true, ended);
    {
        std::lock_guard lock(mutex_);
        inUse_ -= stateCost(slot.block);
    }
    changed_.notify_all();
}

// Block `index` by the codec's own decoder: whether it ended where it was cut, checksum right;
// nothing when that decoder leaves the block to libbz2.
std::optional<bool> BlockDecodePool::decodeOwn(std::size_t index) {
    const Slot& slot = slots_[index];
    BlockDecoder decoder(&cache_);
    if (!decoder.read(ByteView(input_, slot.available), slot.block.beginBit,
                      blocks::blockRoom(level_)) ||
        decoder.endBit() != slot.block.endBit) {
        return std::nullopt;
    }
    releasePages(slot.block);
    for (;;) {
        std::optional<ScratchBuffer> room = roomForPiece(index);
        if (!room) return false;
        const std::size_t produced =
            decoder.produce(std::span<std::uint8_t>(room->data.get(), PIECE_BYTES));
        const bool last = decoder.exhausted();
        const bool ended = last && decoder.done() && decoder.crc() == decoder.storedCrc();
        deliver(index, Piece{std::move(*room), produced}, last, ended);
        if (last) return ended;
    }
}

// Block `index` cut out as a stream of its own, for libbz2: whether it ended there.
bool BlockDecodePool::decodeWithLibbz2(std::size_t index) {
    const Slot& slot = slots_[index];
    const std::size_t wrappedSize = blocks::wrappedSize(slot.block.beginBit, slot.block.endBit);
    ScratchBuffer wrapped = cache_.acquire(wrappedSize);
    blocks::wrapBlockInto(ByteView(input_, slot.available), slot.block.beginBit, slot.block.endBit,
                          level_, wrapped.data.get());
    releasePages(slot.block);
    bool ended = false;
    {
        blocks::WrappedBlockDecoder decoder(ByteView(wrapped.data.get(), wrappedSize), &cache_);
        using Status = blocks::WrappedBlockDecoder::Status;
        // The block's symbols are decoded before any room for its bytes is asked for: that
        // takes the most time, and no piece's memory.
        auto result = decoder.decode({});
        while (result.status == Status::More) {
            std::optional<ScratchBuffer> room = roomForPiece(index);
            if (!room) break;
            result = decoder.decode(std::span<std::uint8_t>(room->data.get(), PIECE_BYTES));
            deliver(index, Piece{std::move(*room), result.produced}, result.status != Status::More,
                    result.status == Status::Ended);
        }
        ended = result.status == Status::Ended;
    }
    cache_.release(std::move(wrapped));
    return ended;
}

void BlockDecodePool::releasePages(const PlannedBlock& block) {
    if (pages_ != nullptr) {
        pages_->release(static_cast<std::size_t>(block.beginBit / 8),
                        static_cast<std::size_t>(block.endBit / 8));
    }
}

// Waits until block `index` may hold one more piece; nothing once it is passed over.
std::optional<ScratchBuffer> BlockDecodePool::roomForPiece(std::size_t index) {
    {
        std::unique_lock lock(mutex_);
        waitingForRoom_.insert(index);
        changed_.wait(lock, [&] { return stopping_ || index < taken_ || mayTakePiece(index); });
        waitingForRoom_.erase(index);
        if (stopping_ || index < taken_) return std::nullopt;
        inUse_ += PIECE_BYTES;
    }
    changed_.notify_all();  // the next block ahead may be the earliest waiting now
    return cache_.acquire(PIECE_BYTES);
}

// Hands a decoded piece (when there is one) to the reader and, with the last, the outcome.
void BlockDecodePool::deliver(std::size_t index, std::optional<Piece> piece, bool last,
                              bool ended) {
    {
        std::lock_guard lock(mutex_);
        Slot& slot = slots_[index];
        if (piece && piece->size > 0 && index >= taken_) {
            slot.pieces.push_back(std::move(*piece));
        } else if (piece) {
            inUse_ -= PIECE_BYTES;
            cache_.release(std::move(piece->buffer));
        }
        if (last && !slot.finished) {
            slot.finished = true;
            slot.ended = ended;
        }
    }
    changed_.notify_all();
}

}  // namespace gdo::bzip2
