// Feeds arbitrary bytes to the serial reader, which decodes blocks itself, and to libbz2's
// reader, in pieces of a size taken from the input's length: both must hand out the same bytes
// and throw the same Bzip2Error from the same call.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "codec/bzip2/bzip2.hpp"
#include "codec/bzip2/serial_stream.hpp"
#include "codec/bzip2/stream_reader.hpp"

namespace {

struct Reading {
    gdo::Bytes bytes;
    std::string error;
    int failedCall = 0;
    bool operator==(const Reading&) const = default;
};

template <class Reader>
Reading readInPieces(gdo::ByteView stream, std::size_t pieceSize) {
    Reading reading;
    int call = 0;
    try {
        Reader reader(stream);
        gdo::Bytes piece(pieceSize);
        for (;;) {
            ++call;
            const std::size_t got = reader.read(piece);
            reading.bytes.insert(reading.bytes.end(), piece.begin(),
                                 piece.begin() + static_cast<std::ptrdiff_t>(got));
            if (got < pieceSize) break;
        }
        ++call;
        reader.expectEnd();
    } catch (const gdo::bzip2::Bzip2Error& error) {
        reading.error = error.what();
        reading.failedCall = call;
    }
    return reading;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const gdo::ByteView input(data, size);
    const std::size_t pieceSize = 1 + (size * 2654435761U) % 9000;
    if (!(readInPieces<gdo::bzip2::SerialStream>(input, pieceSize) ==
          readInPieces<gdo::bzip2::StreamReader>(input, pieceSize))) {
        std::abort();
    }
    return 0;
}
