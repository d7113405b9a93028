#include "codec/bzip2/bzip2.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "codec/bzip2/block_split.hpp"
#include "codec/bzip2/parallel.hpp"
#include "codec/bzip2/single_block.hpp"
#include "codec/bzip2/stream_join.hpp"
#include "codec/bzip2/stream_reader.hpp"
#include "codec/concurrent_jobs.hpp"

namespace gdo::bzip2 {
namespace {

void checkLevel(int level) {
    if (level < 1 || level > 9) {
        throw Bzip2Error("bzip2 level must be 1 to 9, not " + std::to_string(level));
    }
}

}  // namespace

Bytes compress(ByteView plain, int level) {
    checkLevel(level);
    const std::vector<std::size_t> starts = blockStarts(plain, level);
    if (starts.empty()) return compressWithLibbz2(plain, level);
    // Each block compressed on its own is exactly the block of the whole stream.
    std::vector<ByteView> pieces;
    std::size_t begin = 0;
    for (const std::size_t start : starts) {
        pieces.push_back(plain.subspan(begin, start - begin));
        begin = start;
    }
    pieces.push_back(plain.subspan(begin));
    std::vector<Bytes> streams(pieces.size());
    runConcurrently(pieces.size(),
                    [&](std::size_t i) { streams[i] = compressWithLibbz2(pieces[i], level); });
    return joinSingleBlockStreams(streams, level);
}

Bytes decompress(ByteView compressed) {
    if (compressed.size() < SERIAL_STREAM_BYTES) return decompressSerial(compressed);
    return decompressParallel(compressed);
}

Bytes decompressSerial(ByteView compressed) {
    if (compressed.empty()) throw Bzip2Error("bzip2 data is empty");
    StreamReader reader(compressed);
    // Decoded into chunks that grow with the output and are joined at the end, so the result
    // is exactly as large as the data and never more than twice that is held on the way.
    std::vector<Bytes> chunks;
    std::size_t produced = 0;
    std::size_t chunkSize = std::max<std::size_t>(64 * 1024, compressed.size() * 2);
    for (;;) {
        Bytes chunk(chunkSize);
        const std::size_t got = reader.read(chunk);
        chunk.resize(got);
        produced += got;
        chunks.push_back(std::move(chunk));
        if (got < chunkSize) break;
        chunkSize = std::max(chunkSize, produced);
    }
    if (chunks.size() == 1) {
        chunks.front().shrink_to_fit();
        return std::move(chunks.front());
    }
    Bytes out;
    out.reserve(produced);
    for (Bytes& chunk : chunks) {
        out.insert(out.end(), chunk.begin(), chunk.end());
        Bytes().swap(chunk);
    }
    return out;
}

}  // namespace gdo::bzip2
