#include "codec/bzip2/read_ahead.hpp"

#include <algorithm>
#include <cstring>

#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/format.hpp"
#include "codec/bzip2/parallel.hpp"
#include "codec/bzip2/parallel_decoder.hpp"
#include "codec/bzip2/serial_stream.hpp"

namespace gdo::bzip2 {

namespace {

// What serially decoded bytes are read into for readInPlace.
constexpr std::size_t SERIAL_BUFFER_BYTES = 64 * 1024;

}  // namespace

ReadAheadReader::ReadAheadReader(ByteView compressed, std::size_t memoryBudget, unsigned threads,
                                 InputPages* pages)
    : compressed_(compressed),
      pages_(pages),
      parallel_(std::make_unique<BlockParallelDecoder>(compressed, resolveThreads(threads),
                                                       memoryBudget, pages)) {}

ReadAheadReader::ReadAheadReader(ByteView compressed, SerialDecoding, InputPages* pages)
    : compressed_(compressed),
      pages_(pages),
      serial_(std::make_unique<SerialStream>(compressed, pages)) {}

ReadAheadReader::~ReadAheadReader() = default;

bool ReadAheadReader::nextPiece() {
    if (!parallel_) return false;
    const auto piece = parallel_->nextPiece();
    piece_ = piece.value_or(ByteView());
    pieceUsed_ = 0;
    if (piece) return true;
    if (parallel_->ended()) return false;
    if (parallel_->spoiled()) {
        throw UnconfirmedBytesError("a bzip2 block failed after its bytes were read");
    }
    fallBackToSerial();
    return false;
}

// Everything handed out so far was vouched for, and serial decoding from the start gives it
// first: it is passed over.
void ReadAheadReader::fallBackToSerial() {
    parallel_.reset();
    piece_ = {};
    serial_ = std::make_unique<SerialStream>(compressed_, pages_);
    passOver(*serial_, handedOut_);
}

// Copies parallel pieces into `destination` until it is full, the stream ends or the reading
// falls back to serial decoding.
std::size_t ReadAheadReader::copyFromPieces(std::span<std::uint8_t> destination) {
    std::size_t done = 0;
    while (parallel_ && done < destination.size()) {
        if (exhausted() && !nextPiece()) break;
        const std::size_t take = std::min(piece_.size() - pieceUsed_, destination.size() - done);
        std::memcpy(destination.data() + done, piece_.data() + pieceUsed_, take);
        done += take;
        pieceUsed_ += take;
        handedOut_ += take;
    }
    return done;
}

std::size_t ReadAheadReader::read(std::span<std::uint8_t> destination) {
    std::size_t done = copyFromPieces(destination);
    if (done < destination.size() && serial_) done += serial_->read(destination.subspan(done));
    return done;
}

void ReadAheadReader::readExactly(std::span<std::uint8_t> destination) {
    if (destination.empty()) return;
    const std::size_t done = copyFromPieces(destination);
    if (done < destination.size()) {
        if (!serial_) throw Bzip2Error("bzip2 stream holds fewer bytes than expected");
        serial_->readExactly(destination.subspan(done));
        return;
    }
    // A read that ends a block goes on to the next one, or to the end mark, as libbz2's does,
    // so that a fault found there is reported by this same read.
    if (exhausted()) nextPiece();
}

ByteView ReadAheadReader::readInPlace(std::size_t most) {
    if (most == 0) return {};
    if (parallel_ && (!exhausted() || nextPiece())) {
        const std::size_t take = std::min(piece_.size() - pieceUsed_, most);
        const ByteView bytes = piece_.subspan(pieceUsed_, take);
        pieceUsed_ += take;
        handedOut_ += take;
        return bytes;
    }
    if (!serial_) throw Bzip2Error("bzip2 stream holds fewer bytes than expected");
    if (!serialBuffer_) {
        serialBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(SERIAL_BUFFER_BYTES);
    }
    const std::span<std::uint8_t> piece(serialBuffer_.get(), std::min(most, SERIAL_BUFFER_BYTES));
    serial_->readExactly(piece);
    return piece;
}

void ReadAheadReader::expectEnd() {
    if (exhausted() && !nextPiece() && parallel_) {
        // The stream's checksum follows its end mark, and only padding to the byte after that.
        const std::uint64_t endBit =
            parallel_->endMarkBit() + format::MAGIC_BITS + format::CRC_BITS;
        if ((endBit + 7) / 8 != compressed_.size()) {
            throw Bzip2Error("bytes follow the end of the bzip2 stream");
        }
        return;
    }
    if (parallel_) throw Bzip2Error("bzip2 stream holds more bytes than expected");
    serial_->expectEnd();
}

}  // namespace gdo::bzip2
