#include "codec/parallel_bzip2_decoder.hpp"

#include <algorithm>

namespace gdo::bzip2 {
namespace {

using blocks::CRC_BITS;
using blocks::HEADER_BYTES;
using blocks::MAGIC_BITS;
using blocks::Marker;

// How many markers past a block's start are tried as its end when the next one is a false
// magic inside the block. Real data almost never holds one; crafted data can hold a few.
constexpr std::size_t MAX_MARKERS_PER_BLOCK = 4;

// The bytes at the end of what has arrived where a magic may start without being all in yet.
constexpr std::size_t MAGIC_TAIL_BYTES = 6;

std::uint32_t rotateLeft1(std::uint32_t value) {
    return (value << 1) | (value >> 31);
}

// Appends a decoded block. The output's final size is unknown, and growing a vector copies all it
// holds, which near the end doubles the memory in use. So once a sixteenth of the input is
// behind, the output grows straight to twice what the compression ratio so far predicts: the
// part of that capacity never written costs address space, not memory.
void appendGrowing(Bytes& out, const Bytes& block, std::uint64_t bitsRead,
                   std::uint64_t totalBits) {
    const std::size_t needed = out.size() + block.size();
    if (needed > out.capacity()) {
        std::size_t target = std::max(needed, 2 * out.capacity());
        if (bitsRead * 16 >= totalBits) {
            const double predicted = static_cast<double>(needed) * static_cast<double>(totalBits) /
                                     static_cast<double>(bitsRead);
            target = std::max(target, static_cast<std::size_t>(2 * predicted));
        }
        out.reserve(target);
    }
    out.insert(out.end(), block.begin(), block.end());
}

}  // namespace

BlockParallelDecoder::BlockParallelDecoder(const std::uint8_t* input, std::size_t expectedSize,
                                           unsigned threads, std::function<void(ByteView)> onJoined)
    : input_(input),
      expectedSize_(expectedSize),
      threads_(threads),
      onJoined_(std::move(onJoined)) {}

BlockParallelDecoder::BlockParallelDecoder(ByteView complete, unsigned threads,
                                           std::size_t memoryBudget)
    : input_(complete.data()),
      expectedSize_(complete.size()),
      threads_(threads),
      memoryBudget_(memoryBudget),
      available_(complete.size()),
      allArrived_(true) {
    start();
    if (status_ == Status::Reading && !pool_) stop(Status::Failed);
    if (status_ == Status::Reading) findBlocks();
}

void BlockParallelDecoder::arrived(std::size_t available) {
    if (status_ != Status::Reading) return;
    available_ = available;
    start();
    if (!pool_) return;
    findBlocks();
    joinBlocks(false);
}

const Bytes* BlockParallelDecoder::nextBlock() {
    if (status_ == Status::Reading && joinNext(true)) return &block_;
    return nullptr;
}

// Sets up the pool once the stream header is in.
void BlockParallelDecoder::start() {
    if (pool_ || available_ < HEADER_BYTES) return;
    if (!blocks::isStreamHeader(input(), 0)) return stop(Status::Failed);
    level_ = input_[HEADER_BYTES - 1];
    pool_.emplace(input_, level_, threads_, memoryBudget_);
}

std::optional<Bytes> BlockParallelDecoder::finish() {
    allArrived_ = true;
    if (status_ == Status::Reading && !pool_) stop(Status::Failed);
    if (status_ == Status::Reading) {
        findBlocks();
        joinBlocks(true);
    }
    if (status_ != Status::Ended) return std::nullopt;
    return std::move(out_);
}

void BlockParallelDecoder::findBlocks() {
    const std::size_t limit =
        allArrived_ ? available_ : available_ - std::min(available_, MAGIC_TAIL_BYTES);
    if (limit <= scannedTo_) return;
    const auto found = blocks::scanMarkersParallel(input(), scannedTo_, limit, threads_);
    scannedTo_ = limit;
    for (const Marker& marker : found) {
        if (!markers_.empty() && !markers_.back().endOfStream) {
            plannedAt_.back() = pool_->size();
            pool_->add({markers_.back().bit, marker.bit}, available_);
        }
        markers_.push_back(marker);
        plannedAt_.emplace_back();
    }
}

void BlockParallelDecoder::joinBlocks(bool wait) {
    while (status_ == Status::Reading && joinNext(wait)) {
        const std::uint64_t totalBits = std::uint64_t{std::max(expectedSize_, available_)} * 8;
        appendGrowing(out_, block_, bit_, totalBits);
        if (onJoined_) onJoined_(block_);
    }
}

// Decodes the block at `bit_` into `block_` and moves past it; false when it is not known yet,
// at the end mark, or when the decoding stops.
bool BlockParallelDecoder::joinNext(bool wait) {
    const auto marker = markerAt(bit_);
    if (!marker) {
        if (allArrived_ || bit_ < std::uint64_t{scannedTo_} * 8) stop(Status::Failed);
        return false;
    }
    if (markers_[*marker].endOfStream) {
        if (bit_ + MAGIC_BITS + CRC_BITS > std::uint64_t{available_} * 8) {
            if (allArrived_) stop(Status::Failed);
            return false;
        }
        stop(crcAfterMagicAt(bit_) == combinedCrc_ ? Status::Ended : Status::Failed);
        return false;
    }
    const auto end = decodeBlockAt(*marker, wait);
    if (!end) return false;
    combinedCrc_ = rotateLeft1(combinedCrc_) ^ crcAfterMagicAt(bit_);
    bit_ = *end;
    pooledTried_ = false;
    nextSpan_ = 2;
    return true;
}

// Decodes the block whose magic is marker `marker` into `block_` and returns where it ends, or
// nothing when that is not known yet (or never will be: then the decoding stops). The pool's
// piece is the block when it decodes; otherwise a false magic split the block, and the markers
// after the next one are tried here as its end.
std::optional<std::uint64_t> BlockParallelDecoder::decodeBlockAt(std::size_t marker, bool wait) {
    if (!pooledTried_) {
        const auto planned = plannedAt_[marker];
        if (!planned) {  // the next marker has not arrived
            if (allArrived_) stop(Status::Failed);
            return std::nullopt;
        }
        if (!wait && !pool_->ready(*planned)) return std::nullopt;
        pooledTried_ = true;
        if (pool_->take(*planned, block_)) return pool_->planned(*planned).endBit;
    }
    for (; nextSpan_ <= MAX_MARKERS_PER_BLOCK && marker + nextSpan_ < markers_.size();
         ++nextSpan_) {
        const std::uint64_t end = markers_[marker + nextSpan_].bit;
        if (blocks::decodeWrappedBlock(blocks::wrapBlock(input(), bit_, end, level_), block_)) {
            return end;
        }
    }
    if (allArrived_ || nextSpan_ > MAX_MARKERS_PER_BLOCK) stop(Status::Failed);
    return std::nullopt;
}

std::uint32_t BlockParallelDecoder::crcAfterMagicAt(std::uint64_t bit) const {
    return static_cast<std::uint32_t>(blocks::bitsAt(input(), bit + MAGIC_BITS, CRC_BITS));
}

std::optional<std::size_t> BlockParallelDecoder::markerAt(std::uint64_t bit) const {
    const auto found = std::lower_bound(
        markers_.begin(), markers_.end(), bit,
        [](const Marker& marker, std::uint64_t wanted) { return marker.bit < wanted; });
    if (found == markers_.end() || found->bit != bit) return std::nullopt;
    return static_cast<std::size_t>(found - markers_.begin());
}

void BlockParallelDecoder::stop(Status status) {
    status_ = status;
    pool_.reset();
    if (status == Status::Failed) out_ = Bytes();
}

}  // namespace gdo::bzip2
