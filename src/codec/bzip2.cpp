#include "codec/bzip2.hpp"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <string>

#include "codec/bzip2_block_split.hpp"
#include "codec/bzip2_stream_join.hpp"
#include "codec/concurrent_jobs.hpp"

namespace gdo::bzip2 {
namespace {

void checkLevel(int level) {
    if (level < 1 || level > 9) {
        throw Bzip2Error("bzip2 level must be 1 to 9, not " + std::to_string(level));
    }
}

// One stream of `plain` by libbz2 itself.
Bytes compressWhole(ByteView plain, int level) {
    // libbz2's documented bound for the output: 1% more than the input plus 600 bytes.
    const std::size_t bound = plain.size() + plain.size() / 100 + 600;
    if (bound > UINT_MAX) throw Bzip2Error("bzip2 block input too large");
    Bytes out(bound);
    auto outLength = static_cast<unsigned int>(bound);
    // libbz2 takes a non-const input pointer but never writes through it, and refuses a null
    // one even for empty input.
    static char emptyInput = 0;
    char* source = plain.empty() ? &emptyInput
                                 : reinterpret_cast<char*>(const_cast<std::uint8_t*>(plain.data()));
    const int result =
        BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &outLength, source,
                                 static_cast<unsigned int>(plain.size()), level, 0, 0);
    if (result != BZ_OK)
        throw Bzip2Error("bzip2 compression failed (libbz2 error " + std::to_string(result) + ")");
    out.resize(outLength);
    out.shrink_to_fit();
    return out;
}

std::vector<std::size_t> pieceStarts(ByteView plain, int level, std::size_t blockInput) {
    if (blockInput == 0) return blockStarts(plain, level);
    std::vector<std::size_t> starts;
    for (std::size_t start = blockInput; start < plain.size(); start += blockInput)
        starts.push_back(start);
    return starts;
}

struct Piece {
    std::size_t input;
    ByteView bytes;
};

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

std::vector<Bytes> compressEach(std::span<const ByteView> plains, int level,
                                const CompressOptions& options) {
    checkLevel(level);
    // Runs of 4 equal bytes grow by a fifth in a block; below 4/5 of its room a piece never
    // fills more than one block.
    const std::size_t largestPiece = (static_cast<std::size_t>(level) * 100000 - 19) / 5 * 4;
    if (options.blockInput > largestPiece) {
        throw Bzip2Error("bzip2 block input of " + std::to_string(options.blockInput) +
                         " bytes exceeds the " + std::to_string(largestPiece) +
                         " that one block at level " + std::to_string(level) + " always holds");
    }
    std::vector<Piece> pieces;
    std::vector<std::size_t> pieceCounts;
    for (std::size_t input = 0; input < plains.size(); ++input) {
        const ByteView plain = plains[input];
        std::size_t begin = 0;
        for (const std::size_t start : pieceStarts(plain, level, options.blockInput)) {
            pieces.push_back({input, plain.subspan(begin, start - begin)});
            begin = start;
        }
        pieces.push_back({input, plain.subspan(begin)});
        pieceCounts.push_back(0);
    }
    for (const Piece& piece : pieces) ++pieceCounts[piece.input];

    std::vector<Bytes> compressedPieces(pieces.size());
    runConcurrently(
        pieces.size(),
        [&](std::size_t i) { compressedPieces[i] = compressWhole(pieces[i].bytes, level); },
        options.maxThreads);

    std::vector<Bytes> streams;
    streams.reserve(plains.size());
    auto next = compressedPieces.begin();
    for (const std::size_t count : pieceCounts) {
        const std::span<const Bytes> own(next, count);
        streams.push_back(count == 1 ? std::move(*next) : joinSingleBlockStreams(own, level));
        next += static_cast<std::ptrdiff_t>(count);
    }
    return streams;
}

Bytes compress(ByteView plain, int level) {
    const ByteView plains[] = {plain};
    return std::move(compressEach(plains, level, {}).front());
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
