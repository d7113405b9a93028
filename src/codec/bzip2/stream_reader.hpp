#pragma once

#include <bzlib.h>

#include <cstdint>
#include <span>

#include "codec/bzip2/input_pages.hpp"
#include "common/bytes.hpp"

namespace gdo::bzip2 {

// Reads the decoded bytes of the bzip2 stream at the start of `compressed` in pieces of the
// caller's choosing, so that nothing larger than what was asked for is ever held. Corrupt or
// cut data is a Bzip2Error. `pages`, when given, is told of the compressed bytes decoded.
class StreamReader {
public:
    explicit StreamReader(ByteView compressed, InputPages* pages = nullptr);
    ~StreamReader();
    StreamReader(const StreamReader&) = delete;
    StreamReader& operator=(const StreamReader&) = delete;

    // Fills `destination` with the next decoded bytes as far as the stream goes: fewer bytes
    // only once it has ended.
    std::size_t read(std::span<std::uint8_t> destination);

    // The same, where the stream ending first is an error.
    void readExactly(std::span<std::uint8_t> destination);

    // Confirms that the stream has no decoded bytes left and that its end mark is the last
    // thing in `compressed`.
    void expectEnd();

private:
    ByteView compressed_;
    bz_stream stream_{};
    std::size_t consumed_ = 0;
    InputSweep sweep_;
    bool ended_ = false;
};

}  // namespace gdo::bzip2
