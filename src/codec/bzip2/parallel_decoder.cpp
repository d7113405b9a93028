#include "codec/bzip2/parallel_decoder.hpp"

#include <algorithm>

namespace gdo::bzip2 {
namespace {

using blocks::Marker;
using format::CRC_BITS;
using format::HEADER_BYTES;
using format::MAGIC_BITS;

// How many markers past a block's start are tried as its end when the next one is a false
// magic inside the block. Real data almost never holds one; crafted data can hold a few.
constexpr std::size_t MAX_MARKERS_PER_BLOCK = 4;

// The bytes at the end of what has arrived where a magic may start without being all in yet.
constexpr std::size_t MAGIC_TAIL_BYTES = 6;

// The input is scanned for markers a stretch at a time, each let go of once it is scanned.
constexpr std::size_t SCAN_STRETCH_BYTES = std::size_t{8} << 20;

// Appends a decoded block. The output's final size is unknown, and growing a vector copies all it
// holds, which near the end doubles the memory in use. So once a sixteenth of the input is
// behind, the output grows straight to twice what the compression ratio so far predicts: the
// part of that capacity never written costs address space, not memory.
void appendGrowing(Bytes& out, ByteView block, std::uint64_t bitsRead, std::uint64_t totalBits) {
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
                                           unsigned threads)
    : input_(input), expectedSize_(expectedSize), threads_(threads) {}

BlockParallelDecoder::BlockParallelDecoder(ByteView complete, unsigned threads,
                                           std::size_t memoryBudget, InputPages* pages)
    : input_(complete.data()),
      expectedSize_(complete.size()),
      threads_(threads),
      memoryBudget_(memoryBudget),
      pages_(pages),
      sweep_(pages),
      pull_(true),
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

std::optional<ByteView> BlockParallelDecoder::nextPiece() {
    for (;;) {
        const Step next = step(true);
        if (next.kind == Step::Kind::Piece && !next.bytes.empty()) return next.bytes;
        if (next.kind == Step::Kind::Pending || next.kind == Step::Kind::Over) return std::nullopt;
    }
}

// Sets up the pool once the stream header is in.
void BlockParallelDecoder::start() {
    if (pool_ || available_ < HEADER_BYTES) return;
    if (!format::isStreamHeader(input(), 0)) return stop(Status::Failed);
    level_ = input_[HEADER_BYTES - 1];
    pool_.emplace(input_, level_, threads_, memoryBudget_, pages_);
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
    while (scannedTo_ < limit) {
        const std::size_t to = std::min(limit, scannedTo_ + SCAN_STRETCH_BYTES);
        const auto found = blocks::scanMarkersParallel(input(), scannedTo_, to, threads_);
        if (pages_ != nullptr) pages_->release(scannedTo_, to);
        scannedTo_ = to;
        for (const Marker& marker : found) {
            if (!markers_.empty() && !markers_.back().endOfStream) {
                plannedAt_.back() = pool_->size();
                pool_->add({markers_.back().bit, marker.bit}, available_);
            }
            markers_.push_back(marker);
            plannedAt_.emplace_back();
        }
    }
}

void BlockParallelDecoder::joinBlocks(bool wait) {
    for (;;) {
        const Step next = step(wait);
        if (next.kind == Step::Kind::Piece) {
            const std::uint64_t totalBits = std::uint64_t{std::max(expectedSize_, available_)} * 8;
            appendGrowing(out_, next.bytes, bit_, totalBits);
        } else if (next.kind != Step::Kind::BlockJoined) {
            return;
        }
    }
}

// One step through the block at `bit_`: its next bytes, or its end joined, or the stream's end.
BlockParallelDecoder::Step BlockParallelDecoder::step(bool wait) {
    if (status_ != Status::Reading) return {Step::Kind::Over, {}};
    const auto marker = markerAt(bit_);
    if (!marker) {
        if (allArrived_ || bit_ < std::uint64_t{scannedTo_} * 8) stop(Status::Failed);
        return pendingOrOver();
    }
    if (markers_[*marker].endOfStream) {
        if (bit_ + MAGIC_BITS + CRC_BITS > std::uint64_t{available_} * 8) {
            if (allArrived_) stop(Status::Failed);
            return pendingOrOver();
        }
        stop(crcAfterMagicAt(bit_) == combinedCrc_ ? Status::Ended : Status::Failed);
        return {Step::Kind::Over, {}};
    }
    if (retriedEnd_) return joinBlock(*retriedEnd_);
    if (!pooledTried_) return pooledStep(*marker, wait);
    return retriedStep(*marker);
}

// The block from the pool, where it was planned to end at the next marker.
BlockParallelDecoder::Step BlockParallelDecoder::pooledStep(std::size_t marker, bool wait) {
    const auto planned = plannedAt_[marker];
    if (!planned) {  // the next marker has not arrived
        if (allArrived_) stop(Status::Failed);
        return pendingOrOver();
    }
    const BlockPiece piece = pool_->next(*planned, wait);
    switch (piece.kind) {
        case BlockPiece::Kind::NotYet:
            return {Step::Kind::Pending, {}};
        case BlockPiece::Kind::Bytes:
            blockBytes_ += piece.bytes.size();
            return {Step::Kind::Piece, piece.bytes};
        case BlockPiece::Kind::Ended:
            return joinBlock(pool_->planned(*planned).endBit);
        case BlockPiece::Kind::Failed:
            break;
    }
    pooledTried_ = true;
    if (blockBytes_ > 0) {
        // Bytes taken from a block that then failed are void. The push form takes them back;
        // the pull form has handed them out already.
        if (pull_) {
            stop(Status::Spoiled);
            return {Step::Kind::Over, {}};
        }
        out_.resize(out_.size() - blockBytes_);
        blockBytes_ = 0;
    }
    return retriedStep(marker);
}

// A false magic split the block: the markers after the next one are tried as its end, and the
// block is decoded whole here.
BlockParallelDecoder::Step BlockParallelDecoder::retriedStep(std::size_t marker) {
    for (; nextSpan_ <= MAX_MARKERS_PER_BLOCK && marker + nextSpan_ < markers_.size();
         ++nextSpan_) {
        const std::uint64_t end = markers_[marker + nextSpan_].bit;
        if (blocks::decodeWrappedBlock(blocks::wrapBlock(input(), bit_, end, level_), block_)) {
            retriedEnd_ = end;
            return {Step::Kind::Piece, block_};
        }
    }
    if (allArrived_ || nextSpan_ > MAX_MARKERS_PER_BLOCK) stop(Status::Failed);
    return pendingOrOver();
}

// The block at `bit_` decoded whole and ends at `end`: its checksum joins the stream's.
BlockParallelDecoder::Step BlockParallelDecoder::joinBlock(std::uint64_t end) {
    combinedCrc_ = format::combineCrc(combinedCrc_, crcAfterMagicAt(bit_));
    bit_ = end;
    sweep_.passed(static_cast<std::size_t>(bit_ / 8));
    blockBytes_ = 0;
    pooledTried_ = false;
    nextSpan_ = 2;
    retriedEnd_.reset();
    return {Step::Kind::BlockJoined, {}};
}

BlockParallelDecoder::Step BlockParallelDecoder::pendingOrOver() const {
    return {status_ == Status::Reading ? Step::Kind::Pending : Step::Kind::Over, {}};
}

std::uint32_t BlockParallelDecoder::crcAfterMagicAt(std::uint64_t bit) const {
    return static_cast<std::uint32_t>(format::bitsAt(input(), bit + MAGIC_BITS, CRC_BITS));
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
    if (status != Status::Ended) out_ = Bytes();
}

}  // namespace gdo::bzip2
