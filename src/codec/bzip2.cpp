#include "codec/bzip2.hpp"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "codec/bzip2_block_split.hpp"
#include "codec/bzip2_single_block.hpp"
#include "codec/bzip2_stream_join.hpp"
#include "codec/concurrent_jobs.hpp"

namespace gdo::bzip2 {
namespace {

void checkLevel(int level) {
    if (level < 1 || level > 9) {
        throw Bzip2Error("bzip2 level must be 1 to 9, not " + std::to_string(level));
    }
}

std::string describeDecodeFailure(int result) {
    switch (result) {
        case BZ_DATA_ERROR_MAGIC:
            return "bzip2 data does not begin with a bzip2 stream header";
        case BZ_DATA_ERROR:
            return "bzip2 data is corrupt (bad block data or CRC)";
        case BZ_MEM_ERROR:
            return "out of memory while decoding bzip2 data";
        default:
            return "bzip2 decoding failed (libbz2 error " + std::to_string(result) + ")";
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
    if (compressed.empty()) throw Bzip2Error("bzip2 data is empty");
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
        throw Bzip2Error("bzip2 decoder could not be set up");
    struct End {
        bz_stream* stream;
        ~End() { BZ2_bzDecompressEnd(stream); }
    } end{&stream};

    Bytes out(std::max<std::size_t>(compressed.size() * 4, 64 * 1024));
    std::size_t consumed = 0;
    std::size_t produced = 0;
    for (;;) {
        if (stream.avail_in == 0 && consumed < compressed.size()) {
            const std::size_t take = std::min<std::size_t>(compressed.size() - consumed, UINT_MAX);
            stream.next_in =
                reinterpret_cast<char*>(const_cast<std::uint8_t*>(compressed.data() + consumed));
            stream.avail_in = static_cast<unsigned int>(take);
            consumed += take;
        }
        if (produced == out.size()) out.resize(out.size() * 2);
        const std::size_t room = std::min<std::size_t>(out.size() - produced, UINT_MAX);
        stream.next_out = reinterpret_cast<char*>(out.data() + produced);
        stream.avail_out = static_cast<unsigned int>(room);
        const int result = BZ2_bzDecompress(&stream);
        produced += room - stream.avail_out;
        if (result == BZ_STREAM_END) break;
        if (result != BZ_OK) throw Bzip2Error(describeDecodeFailure(result));
        if (stream.avail_in == 0 && consumed == compressed.size() && stream.avail_out > 0) {
            throw Bzip2Error("bzip2 data ends before the end of its stream");
        }
    }
    out.resize(produced);
    out.shrink_to_fit();
    return out;
}

}  // namespace gdo::bzip2
