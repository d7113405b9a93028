#include "codec/bzip2_read_ahead.hpp"

#include <algorithm>
#include <cstring>

#include "codec/bzip2.hpp"

namespace gdo::bzip2 {
namespace {

constexpr std::size_t CHUNK = 1 << 20;
constexpr std::size_t CHUNKS_AHEAD = 2;
constexpr std::size_t SHORTEST_STREAM_AHEAD = 128 * 1024;  // compressed bytes

}  // namespace

ReadAheadReader::ReadAheadReader(ByteView compressed)
    : reader_(compressed), ahead_(compressed.size() >= SHORTEST_STREAM_AHEAD) {
    if (ahead_) decoder_ = std::thread([this] { decodeAhead(); });
}

ReadAheadReader::~ReadAheadReader() {
    if (!ahead_) return;
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    decoder_.join();
}

void ReadAheadReader::decodeAhead() {
    try {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return stopping_ || ready_.size() < CHUNKS_AHEAD; });
                if (stopping_) return;
            }
            // Left uninitialised: the decoder overwrites what is used.
            Chunk chunk{std::make_unique_for_overwrite<std::uint8_t[]>(CHUNK), 0};
            chunk.size = reader_.read(std::span<std::uint8_t>(chunk.bytes.get(), CHUNK));
            const bool last = chunk.size < CHUNK;
            // The end mark must close the compressed bytes: checked now, reported in turn.
            if (last) reader_.expectEnd();
            {
                const std::lock_guard lock(mutex_);
                if (chunk.size > 0) ready_.push_back(std::move(chunk));
                ended_ = last;
            }
            changed_.notify_all();
            if (last) return;
        }
    } catch (...) {
        {
            const std::lock_guard lock(mutex_);
            failure_ = std::current_exception();
        }
        changed_.notify_all();
    }
}

bool ReadAheadReader::waitForData(std::unique_lock<std::mutex>& lock) {
    changed_.wait(lock, [this] { return !ready_.empty() || ended_ || failure_; });
    if (!ready_.empty()) return true;
    if (failure_) std::rethrow_exception(failure_);
    return false;
}

void ReadAheadReader::readExactly(std::span<std::uint8_t> destination) {
    if (!ahead_) {
        reader_.readExactly(destination);
        return;
    }
    std::unique_lock lock(mutex_);
    std::size_t done = 0;
    while (done < destination.size()) {
        if (!waitForData(lock)) throw Bzip2Error("bzip2 stream holds fewer bytes than expected");
        const Chunk& front = ready_.front();
        const std::size_t take = std::min(front.size - frontUsed_, destination.size() - done);
        std::memcpy(destination.data() + done, front.bytes.get() + frontUsed_, take);
        done += take;
        frontUsed_ += take;
        if (frontUsed_ == front.size) {
            ready_.pop_front();
            frontUsed_ = 0;
            changed_.notify_all();
        }
    }
}

void ReadAheadReader::expectEnd() {
    if (!ahead_) {
        reader_.expectEnd();
        return;
    }
    std::unique_lock lock(mutex_);
    if (waitForData(lock)) throw Bzip2Error("bzip2 stream holds more bytes than expected");
}

}  // namespace gdo::bzip2
