#include "codec/bzip2_read_ahead.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "codec/bzip2.hpp"
#include "codec/parallel_bzip2.hpp"
#include "codec/parallel_bzip2_blocks.hpp"

namespace gdo::bzip2 {

ReadAheadReader::ReadAheadReader(ByteView compressed, std::size_t memoryBudget, unsigned threads)
    : compressed_(compressed) {
    parallel_.emplace(compressed, resolveThreads(threads), memoryBudget);
}

bool ReadAheadReader::nextBlock() {
    while (parallel_) {
        block_ = parallel_->nextBlock();
        blockUsed_ = 0;
        if (block_) {
            if (!block_->empty()) return true;
            continue;
        }
        if (parallel_->ended()) return false;
        fallBackToSerial();
    }
    return false;
}

// Serial decoding from the start gives the bytes already handed out first: they are passed over.
void ReadAheadReader::fallBackToSerial() {
    parallel_.reset();
    block_ = nullptr;
    serial_.emplace(compressed_);
    std::array<std::uint8_t, 64 * 1024> skipped{};
    for (std::uint64_t left = handedOut_; left > 0;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, skipped.size()));
        serial_->readExactly(std::span<std::uint8_t>(skipped.data(), piece));
        left -= piece;
    }
}

std::size_t ReadAheadReader::read(std::span<std::uint8_t> destination) {
    std::size_t done = 0;
    while (parallel_ && done < destination.size()) {
        if (exhausted() && !nextBlock()) {
            if (parallel_) return done;  // the end mark
            break;                       // the rest comes from the serial decoding
        }
        const std::size_t take = std::min(block_->size() - blockUsed_, destination.size() - done);
        std::memcpy(destination.data() + done, block_->data() + blockUsed_, take);
        done += take;
        blockUsed_ += take;
        handedOut_ += take;
    }
    if (done < destination.size() && serial_) done += serial_->read(destination.subspan(done));
    return done;
}

void ReadAheadReader::readExactly(std::span<std::uint8_t> destination) {
    if (destination.empty()) return;
    std::size_t done = 0;
    while (parallel_ && done < destination.size()) {
        if (exhausted() && !nextBlock()) {
            if (!parallel_) break;
            throw Bzip2Error("bzip2 stream holds fewer bytes than expected");
        }
        const std::size_t take = std::min(block_->size() - blockUsed_, destination.size() - done);
        std::memcpy(destination.data() + done, block_->data() + blockUsed_, take);
        done += take;
        blockUsed_ += take;
        handedOut_ += take;
    }
    if (done < destination.size()) {
        serial_->readExactly(destination.subspan(done));
        return;
    }
    // A read that ends a block goes on to the next one, or to the end mark, as libbz2's does,
    // so that a fault found there is reported by this same read.
    if (exhausted()) nextBlock();
}

void ReadAheadReader::expectEnd() {
    if (exhausted() && !nextBlock() && parallel_) {
        // The stream's checksum follows its end mark, and only padding to the byte after that.
        const std::uint64_t endBit =
            parallel_->endMarkBit() + blocks::MAGIC_BITS + blocks::CRC_BITS;
        if ((endBit + 7) / 8 != compressed_.size()) {
            throw Bzip2Error("bytes follow the end of the bzip2 stream");
        }
        return;
    }
    if (parallel_) throw Bzip2Error("bzip2 stream holds more bytes than expected");
    serial_->expectEnd();
}

}  // namespace gdo::bzip2
