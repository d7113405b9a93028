#include "codec/bzip2/stream_reader.hpp"

#include <algorithm>
#include <climits>
#include <string>

#include "codec/bzip2/buffer_cache.hpp"
#include "codec/bzip2/bzip2.hpp"

namespace gdo::bzip2 {
namespace {

std::string describeFailure(int result) {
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

// A decoder's tables (3.6 MB at level 9) are taken when its stream starts and given back at its
// end. A patch's apply reads three streams at once, and a patch run applies one patch after the
// other: kept for the next streams, the tables are not mapped in afresh, page by page, for
// every one of them.
constexpr std::size_t IDLE_DECODER_BUFFERS = 3 * 2;  // three decoders' state and tables

// Never destroyed: a stream may end in another static's destructor.
BufferCache& serialDecoderMemory() {
    static BufferCache& cache = *new BufferCache(IDLE_DECODER_BUFFERS);
    return cache;
}

}  // namespace

StreamReader::StreamReader(ByteView compressed, InputPages* pages)
    : compressed_(compressed), sweep_(pages) {
    stream_.bzalloc = &BufferCache::allocateForLibbz2;
    stream_.bzfree = &BufferCache::freeForLibbz2;
    stream_.opaque = &serialDecoderMemory();
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK)
        throw Bzip2Error("bzip2 decoder could not be set up");
}

StreamReader::~StreamReader() {
    BZ2_bzDecompressEnd(&stream_);
}

std::size_t StreamReader::read(std::span<std::uint8_t> destination) {
    const std::size_t size = destination.size();
    std::size_t produced = 0;
    while (produced < size && !ended_) {
        if (stream_.avail_in == 0 && consumed_ < compressed_.size()) {
            const std::size_t take =
                std::min<std::size_t>(compressed_.size() - consumed_, UINT_MAX);
            stream_.next_in =
                reinterpret_cast<char*>(const_cast<std::uint8_t*>(compressed_.data() + consumed_));
            stream_.avail_in = static_cast<unsigned int>(take);
            consumed_ += take;
        }
        const std::size_t room = std::min<std::size_t>(size - produced, UINT_MAX);
        stream_.next_out = reinterpret_cast<char*>(destination.data() + produced);
        stream_.avail_out = static_cast<unsigned int>(room);
        const int result = BZ2_bzDecompress(&stream_);
        produced += room - stream_.avail_out;
        sweep_.passed(consumed_ - stream_.avail_in);
        if (result == BZ_STREAM_END) {
            ended_ = true;
        } else if (result != BZ_OK) {
            throw Bzip2Error(describeFailure(result));
        } else if (stream_.avail_in == 0 && consumed_ == compressed_.size() &&
                   stream_.avail_out > 0) {
            throw Bzip2Error("bzip2 data ends before the end of its stream");
        }
    }
    return produced;
}

void StreamReader::readExactly(std::span<std::uint8_t> destination) {
    if (read(destination) != destination.size()) {
        throw Bzip2Error("bzip2 stream holds fewer bytes than expected");
    }
}

void StreamReader::expectEnd() {
    std::uint8_t extra = 0;
    if (read(std::span<std::uint8_t>(&extra, 1)) != 0)
        throw Bzip2Error("bzip2 stream holds more bytes than expected");
    if (stream_.avail_in != 0 || consumed_ != compressed_.size()) {
        throw Bzip2Error("bytes follow the end of the bzip2 stream");
    }
}

}  // namespace gdo::bzip2
