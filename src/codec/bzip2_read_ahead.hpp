#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "codec/bzip2_stream_reader.hpp"
#include "codec/parallel_bzip2_decoder.hpp"
#include "common/bytes.hpp"

namespace gdo::bzip2 {

// Reads the decoded bytes of the one bzip2 stream that `compressed` must be, in pieces of the
// caller's choosing. Its blocks decode ahead of the caller on a pool of `threads` threads (0:
// one per processor the process may use), as many at a time as `memoryBudget` allows besides
// the block being read, so that several streams read side by side decode at once. Where the
// block-parallel decoding cannot vouch for the stream, the rest is decoded serially, which gives
// the same bytes or the same Bzip2Error.
class ReadAheadReader {
public:
    explicit ReadAheadReader(ByteView compressed, std::size_t memoryBudget = SIZE_MAX,
                             unsigned threads = 0);
    ReadAheadReader(const ReadAheadReader&) = delete;
    ReadAheadReader& operator=(const ReadAheadReader&) = delete;

    // Fills `destination` with the next decoded bytes as far as the stream goes: fewer bytes
    // only once it has ended. What follows the stream's end mark is not looked at.
    std::size_t read(std::span<std::uint8_t> destination);

    // Fills `destination` with the next decoded bytes; the stream ending first is an error.
    void readExactly(std::span<std::uint8_t> destination);

    // Confirms that the stream has no decoded bytes left and that its end mark is the last
    // thing in the compressed bytes.
    void expectEnd();

    // False once the reading has fallen back to serial decoding.
    bool blockParallel() const { return parallel_.has_value(); }

private:
    // Makes the next parallel block current; false at the end mark or after falling back.
    bool nextBlock();
    void fallBackToSerial();
    bool exhausted() const { return !block_ || blockUsed_ == block_->size(); }

    ByteView compressed_;
    std::optional<BlockParallelDecoder> parallel_;
    const Bytes* block_ = nullptr;  // the current block of `parallel_`
    std::size_t blockUsed_ = 0;     // its bytes already handed out
    std::uint64_t handedOut_ = 0;   // decoded bytes handed out in all
    std::optional<StreamReader> serial_;
};

}  // namespace gdo::bzip2
