#pragma once

// Part of codec/bzip2/bzip2.hpp, which callers include.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codec/bzip2/input_pages.hpp"
#include "common/bytes.hpp"
#include "common/error.hpp"

namespace gdo::bzip2 {

class BlockParallelDecoder;
class SerialStream;

// Thrown by a ReadAheadReader when a block it had begun to hand out then failed where the
// stream was cut for it: the bytes handed out since the last block it vouched for may not be
// the stream's. Reading again from the start with SERIAL_DECODING gives the stream's own bytes,
// or its own Bzip2Error.
class UnconfirmedBytesError : public Error {
public:
    using Error::Error;
};

struct SerialDecoding {};
inline constexpr SerialDecoding SERIAL_DECODING{};

// Reads the decoded bytes of the one bzip2 stream that `compressed` must be, in pieces of the
// caller's choosing. Its blocks decode ahead of the caller on a pool of `threads` threads (0:
// one per processor the process may use), as many at a time as `memoryBudget` allows besides
// the block being read, so that several streams read side by side decode at once. Like libbz2's
// own reading, it hands out a block's bytes before the block's checksum is reached. Where the
// block-parallel decoding cannot vouch for the stream, the rest is decoded serially, which gives
// the same bytes or the same Bzip2Error, or, in the rare case that this is found only after
// some of a block's bytes were handed out, it throws UnconfirmedBytesError.
// `pages`, when given, is told of the compressed bytes the reading is done with, soon after it
// passes them.
class ReadAheadReader {
public:
    explicit ReadAheadReader(ByteView compressed, std::size_t memoryBudget = SIZE_MAX,
                             unsigned threads = 0, InputPages* pages = nullptr);
    // Decoded on the calling thread alone (SerialStream).
    ReadAheadReader(ByteView compressed, SerialDecoding, InputPages* pages = nullptr);
    ~ReadAheadReader();
    ReadAheadReader(const ReadAheadReader&) = delete;
    ReadAheadReader& operator=(const ReadAheadReader&) = delete;

    // Fills `destination` with the next decoded bytes as far as the stream goes: fewer bytes
    // only once it has ended. What follows the stream's end mark is not looked at.
    std::size_t read(std::span<std::uint8_t> destination);

    // Fills `destination` with the next decoded bytes; the stream ending first is an error.
    void readExactly(std::span<std::uint8_t> destination);

    // The next decoded bytes, at least one and at most `most`, where they lie: valid until the
    // next call on this reader, and not copied when block-parallel decoding holds them. The
    // stream ending first is an error. Serially decoded, exactly `most` bytes are read (at most
    // a buffer's worth at a time), as readExactly would.
    ByteView readInPlace(std::size_t most);

    // Confirms that the stream has no decoded bytes left and that its end mark is the last
    // thing in the compressed bytes.
    void expectEnd();

    // False once the reading has fallen back to serial decoding.
    bool blockParallel() const { return parallel_ != nullptr; }

private:
    // Makes the next parallel piece current; false at the end mark or after falling back.
    bool nextPiece();
    void fallBackToSerial();
    bool exhausted() const { return pieceUsed_ == piece_.size(); }
    std::size_t copyFromPieces(std::span<std::uint8_t> destination);

    ByteView compressed_;
    InputPages* pages_;
    std::unique_ptr<BlockParallelDecoder> parallel_;
    ByteView piece_;               // the current piece of `parallel_`
    std::size_t pieceUsed_ = 0;    // its bytes already handed out
    std::uint64_t handedOut_ = 0;  // decoded bytes handed out in all
    std::unique_ptr<SerialStream> serial_;
    // What readInPlace hands out of serial decoding: taken once, and not cleared, since every
    // byte handed out was decoded into it (reads of all lengths alternate).
    std::unique_ptr<std::uint8_t[]> serialBuffer_;
};

}  // namespace gdo::bzip2
