#pragma once

// What a bzip2 reader hands out and the fault it ends with, to compare two readers call by call.

#include <cstddef>
#include <string>

#include "codec/bzip2/bzip2.hpp"
#include "common/bytes.hpp"

namespace gdo::test {

struct Bzip2Reading {
    Bytes bytes;
    std::string error;
    int failedCall = 0;  // counting the reads, then the check of the end
    bool operator==(const Bzip2Reading&) const = default;
};

// `stream` read through a `Reader` (read, then expectEnd) in pieces of `pieceSize` bytes.
template <class Reader>
Bzip2Reading readInPieces(ByteView stream, std::size_t pieceSize) {
    Bzip2Reading reading;
    int call = 0;
    try {
        Reader reader(stream);
        Bytes piece(pieceSize);
        for (;;) {
            ++call;
            const std::size_t got = reader.read(piece);
            reading.bytes.insert(reading.bytes.end(), piece.begin(),
                                 piece.begin() + static_cast<std::ptrdiff_t>(got));
            if (got < pieceSize) break;
        }
        ++call;
        reader.expectEnd();
    } catch (const bzip2::Bzip2Error& error) {
        reading.error = error.what();
        reading.failedCall = call;
    }
    return reading;
}

}  // namespace gdo::test
