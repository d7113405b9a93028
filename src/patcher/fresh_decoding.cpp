#include "patcher/fresh_decoding.hpp"

#include "codec/bzip2/bzip2.hpp"

namespace gdo {
namespace {

constexpr std::size_t WRITE_PIECE_BYTES = std::size_t{1} << 20;

}  // namespace

bool writeDecoded(bzip2::ReadAheadReader& plain, HashedReplacement& copy, std::uint64_t most) {
    // One buffer per thread: clearing a new one for every small file cost more than its decoding.
    static thread_local Bytes piece(WRITE_PIECE_BYTES);
    std::uint64_t decoded = 0;
    while (const std::size_t got = plain.read(piece)) {
        decoded += got;
        if (decoded > most) return false;
        copy.write({piece.data(), got});
    }
    return true;
}

}  // namespace gdo
