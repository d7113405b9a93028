#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <span>
#include <thread>

#include "codec/bzip2_stream_reader.hpp"
#include "common/bytes.hpp"

namespace gdo::bzip2 {

// A StreamReader that decodes on its own thread a little ahead of the caller, so that several
// streams read side by side decode at once. It holds at most two chunks of 1 MiB ahead, and
// reports a failure of the stream when the caller reaches it. Streams too short for a thread to
// pay are decoded on the caller's thread as it reads.
class ReadAheadReader {
public:
    explicit ReadAheadReader(ByteView compressed);
    ~ReadAheadReader();
    ReadAheadReader(const ReadAheadReader&) = delete;
    ReadAheadReader& operator=(const ReadAheadReader&) = delete;

    // Fills `destination` with the next decoded bytes; the stream ending first is an error.
    void readExactly(std::span<std::uint8_t> destination);

    // Confirms that the stream has no decoded bytes left and that its end mark is the last
    // thing in the compressed bytes.
    void expectEnd();

private:
    void decodeAhead();
    // Waits for a chunk or the end; false at the end. Rethrows the decoder's failure.
    bool waitForData(std::unique_lock<std::mutex>& lock);

    StreamReader reader_;
    std::mutex mutex_;
    std::condition_variable changed_;
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size;
    };

    const bool ahead_;
    std::deque<Chunk> ready_;
    std::size_t frontUsed_ = 0;  // bytes of ready_.front() already handed out
    bool ended_ = false;         // the decoder has reached the stream's end mark
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread decoder_;
};

}  // namespace gdo::bzip2
