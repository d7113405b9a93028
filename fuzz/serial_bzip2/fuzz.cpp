// Feeds arbitrary bytes to the serial reader, which decodes blocks itself, and to libbz2's
// reader, in pieces of a size taken from the input's length: both must hand out the same bytes
// and throw the same Bzip2Error from the same call.
#include <cstdint>
#include <cstdlib>

#include "codec/bzip2/serial_stream.hpp"
#include "codec/bzip2/stream_reader.hpp"
#include "support/bzip2_reading.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const gdo::ByteView input(data, size);
    const std::size_t pieceSize = 1 + (size * 2654435761U) % 9000;
    if (!(gdo::test::readInPieces<gdo::bzip2::SerialStream>(input, pieceSize) ==
          gdo::test::readInPieces<gdo::bzip2::StreamReader>(input, pieceSize))) {
        std::abort();
    }
    return 0;
}
