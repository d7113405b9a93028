#include "codec/bzip2/serial_stream.hpp"

#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/format.hpp"
#include "codec/bzip2/parallel_blocks.hpp"
#include "codec/bzip2/stream_reader.hpp"

namespace gdo::bzip2 {

SerialStream::SerialStream(ByteView compressed, InputPages* pages)
    : compressed_(compressed), pages_(pages), sweep_(pages) {}

SerialStream::~SerialStream() = default;

bool SerialStream::advance() {
    using format::bitsAt;
    if (inBlock_) {
        inBlock_ = false;
        if (!block_.done() || block_.crc() != block_.storedCrc()) return false;
        combinedCrc_ = format::combineCrc(combinedCrc_, block_.crc());
        nextBit_ = block_.endBit();
    } else if (room_ == 0) {
        if (!format::isStreamHeader(compressed_, 0)) return false;
        room_ = blocks::blockRoom(compressed_[format::HEADER_BYTES - 1]);
        nextBit_ = format::HEADER_BYTES * 8;
    }
    const std::uint64_t totalBits = std::uint64_t{compressed_.size()} * 8;
    if (nextBit_ + format::MAGIC_BITS + format::CRC_BITS > totalBits) return false;
    sweep_.passed(static_cast<std::size_t>(nextBit_ / 8));
    const std::uint64_t magic = bitsAt(compressed_, nextBit_, format::MAGIC_BITS);
    if (magic == format::END_MAGIC) {
        const auto stored = static_cast<std::uint32_t>(
            bitsAt(compressed_, nextBit_ + format::MAGIC_BITS, format::CRC_BITS));
        if (stored != combinedCrc_) return false;
        nextBit_ += format::MAGIC_BITS + format::CRC_BITS;
        ended_ = true;
        return true;
    }
    if (magic != format::BLOCK_MAGIC || !block_.read(compressed_, nextBit_, room_)) return false;
    inBlock_ = true;
    return true;
}

void SerialStream::fallBack() {
    libbz2_ = std::make_unique<StreamReader>(compressed_, pages_);
    passOver(*libbz2_, handedOut_);
}

std::size_t SerialStream::read(std::span<std::uint8_t> destination) {
    if (destination.empty()) return 0;
    std::size_t done = 0;
    while (!libbz2_ && !ended_) {
        if (inBlock_) {
            const std::size_t made = block_.produce(destination.subspan(done));
            done += made;
            handedOut_ += made;
            if (!block_.exhausted()) break;
        }
        // A block read out to its last byte is checked, and the next one read, at once, as
        // libbz2 does: a fault there is reported by this same call.
        if (!advance()) fallBack();
        if (done == destination.size()) break;
    }
    if (libbz2_) done += libbz2_->read(destination.subspan(done));
    return done;
}

void SerialStream::readExactly(std::span<std::uint8_t> destination) {
    if (read(destination) != destination.size()) {
        throw Bzip2Error("bzip2 stream holds fewer bytes than expected");
    }
}

void SerialStream::expectEnd() {
    std::uint8_t extra = 0;
    if (!libbz2_ && read(std::span<std::uint8_t>(&extra, 1)) != 0) {
        throw Bzip2Error("bzip2 stream holds more bytes than expected");
    }
    if (libbz2_) return libbz2_->expectEnd();
    if ((nextBit_ + 7) / 8 != compressed_.size()) {
        throw Bzip2Error("bytes follow the end of the bzip2 stream");
    }
}

}  // namespace gdo::bzip2
