#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include "common/bytes.hpp"

namespace gdo::bzip2 {

// `threads`, or when it is 0 the number of processors the process may use.
unsigned resolveThreads(unsigned threads);

// The same result as `decompress` (the same bytes, or the same Bzip2Error), with the blocks of
// the stream decoded side by side on `threads` threads (0: one per processor the process may
// use). Anything the block-parallel decoding cannot vouch for is decoded serially instead.
Bytes decompressParallel(ByteView compressed, unsigned threads = 0);

// The block-parallel decoding alone: the bytes that `decompress` gives, or nothing when the
// input is not a stream whose every block and checksum the decoding could vouch for (damage,
// truncation, a false block magic it cannot resolve); never throws Bzip2Error.
std::optional<Bytes> tryDecompressParallel(ByteView compressed, unsigned threads = 0);

// `decompressParallel` over a stream that arrives in pieces, such as a download: each block is
// decoded as soon as the bytes after it are in, while the rest still arrives.
class StreamingDecompressor {
public:
    // `expectedSize` is the stream's full length (a Content-Length), reserved at once, so a
    // length announced by a peer should be bounded first. Bytes beyond it are still taken, but
    // then the decoding waits for `finish` and is serial (always, when it is 0).
    // `onDecoded`, when given, is handed the decoded bytes in order, in stretches, as soon as
    // each is known to begin what `finish` returns, so that they can be hashed while later
    // blocks are still being decoded; when `finish` throws, what it was handed means nothing.
    explicit StreamingDecompressor(std::size_t expectedSize, unsigned threads = 0,
                                   std::function<void(ByteView)> onDecoded = {});
    ~StreamingDecompressor();
    StreamingDecompressor(const StreamingDecompressor&) = delete;
    StreamingDecompressor& operator=(const StreamingDecompressor&) = delete;

    void feed(ByteView piece);

    // Every byte fed so far, in order.
    const Bytes& received() const;

    // What `decompress(received())` gives: the bytes, or its Bzip2Error. Call it once, after the
    // last piece.
    Bytes finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace gdo::bzip2
