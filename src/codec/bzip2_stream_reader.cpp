#include "codec/bzip2_stream_reader.hpp"

#include <algorithm>
#include <climits>
#include <string>

#include "codec/bzip2.hpp"

namespace gdo::bzip2 {

StreamReader::StreamReader(ByteView compressed) : compressed_(compressed) {
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK)
        throw Bzip2Error("bzip2 decoder could not be set up");
}

StreamReader::~StreamReader() {
    BZ2_bzDecompressEnd(&stream_);
}

// Decodes up to `size` bytes; fewer only when the stream has ended.
std::size_t StreamReader::decodeInto(std::uint8_t* destination, std::size_t size) {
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
        stream_.next_out = reinterpret_cast<char*>(destination + produced);
        stream_.avail_out = static_cast<unsigned int>(room);
        const int result = BZ2_bzDecompress(&stream_);
        produced += room - stream_.avail_out;
        if (result == BZ_STREAM_END) {
            ended_ = true;
        } else if (result != BZ_OK) {
            throw Bzip2Error(result == BZ_DATA_ERROR_MAGIC
                                 ? "bzip2 block does not begin with a stream header"
                                 : "bzip2 block is corrupt (libbz2 error " +
                                       std::to_string(result) + ")");
        } else if (stream_.avail_in == 0 && consumed_ == compressed_.size() &&
                   stream_.avail_out > 0) {
            throw Bzip2Error("bzip2 block ends before the end of its stream");
        }
    }
    return produced;
}

void StreamReader::readExactly(std::span<std::uint8_t> destination) {
    if (decodeInto(destination.data(), destination.size()) != destination.size()) {
        throw Bzip2Error("bzip2 block holds fewer bytes than the patch uses");
    }
}

void StreamReader::expectEnd() {
    std::uint8_t extra = 0;
    if (decodeInto(&extra, 1) != 0)
        throw Bzip2Error("bzip2 block holds more bytes than the patch uses");
    if (stream_.avail_in != 0 || consumed_ != compressed_.size()) {
        throw Bzip2Error("bytes follow the end of a bzip2 block");
    }
}

}  // namespace gdo::bzip2
