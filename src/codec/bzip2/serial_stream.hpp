#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "codec/bzip2/block_decoder.hpp"
#include "codec/bzip2/input_pages.hpp"
#include "common/bytes.hpp"

namespace gdo::bzip2 {

class StreamReader;

// Reads the decoded bytes of the bzip2 stream at the start of `compressed` on the calling
// thread, in pieces of the caller's choosing, exactly as libbz2's StreamReader does: the same
// bytes, and the same Bzip2Error from the same call. Its blocks are decoded by the codec's own
// BlockDecoder; from the first thing that decoder refuses (an unusual block, a fault), libbz2
// decodes the stream again from its start, passes over the bytes already handed out, which are
// its own, and goes on.
class SerialStream {
public:
    explicit SerialStream(ByteView compressed, InputPages* pages = nullptr);
    ~SerialStream();
    SerialStream(const SerialStream&) = delete;
    SerialStream& operator=(const SerialStream&) = delete;

    // Fills `destination` with the next decoded bytes as far as the stream goes: fewer bytes
    // only once it has ended. What follows the stream's end mark is not looked at.
    std::size_t read(std::span<std::uint8_t> destination);

    // The same, where the stream ending first is an error.
    void readExactly(std::span<std::uint8_t> destination);

    // Confirms that the stream has no decoded bytes left and that its end mark is the last
    // thing in `compressed`.
    void expectEnd();

private:
    // Checks the block just read out and reads the next one, or the end mark; false when the
    // own decoding refuses.
    bool advance();
    void fallBack();

    ByteView compressed_;
    InputPages* pages_;
    InputSweep sweep_;
    BlockDecoder block_;
    std::size_t room_ = 0;       // the most bytes a block holds, once the header is read
    bool inBlock_ = false;       // `block_` has bytes to hand out
    bool ended_ = false;         // the end mark and the stream's checksum are read
    std::uint64_t nextBit_ = 0;  // where the next block or the end mark begins
    std::uint32_t combinedCrc_ = 0;
    std::uint64_t handedOut_ = 0;
    std::unique_ptr<StreamReader> libbz2_;
};

// Reads `count` bytes of `reader` (a SerialStream or a StreamReader) and drops them: those a
// reading that starts over from the stream's start has handed out already.
template <class Reader>
void passOver(Reader& reader, std::uint64_t count) {
    std::array<std::uint8_t, 64 * 1024> dropped;
    for (std::uint64_t left = count; left > 0;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, dropped.size()));
        reader.readExactly(std::span<std::uint8_t>(dropped.data(), piece));
        left -= piece;
    }
}

}  // namespace gdo::bzip2
