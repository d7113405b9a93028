#include "patcher/hash_ahead.hpp"

#include <algorithm>
#include <memory>
#include <system_error>

#include "codec/concurrent_jobs.hpp"
#include "codec/sha1.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;

// Small enough to stay in the cache.
constexpr std::size_t HASHED_PIECE_BYTES = std::size_t{256} << 10;
// Files taken ahead per processor: enough that the cores stay busy on small files, few enough
// that a hash is not taken long before its file's turn.
constexpr std::size_t FILES_AHEAD_PER_PROCESSOR = 32;

}  // namespace

std::string hashOfContents(ReadableFile& file) {
    sha1::Hasher hasher;
    // One buffer per thread, as thousands of small files are hashed one after another.
    static thread_local const auto piece =
        std::make_unique_for_overwrite<std::uint8_t[]>(HASHED_PIECE_BYTES);
    for (;;) {
        const std::size_t got = file.read({piece.get(), HASHED_PIECE_BYTES});
        hasher.update(ByteView(piece.get(), got));
        if (got < HASHED_PIECE_BYTES) break;  // the file ended
    }
    return hasher.hexDigest();
}

HashAhead::HashAhead(std::size_t count, Locate locate)
    : count_(count),
      locate_(std::move(locate)),
      windowLength_(coreCount() * FILES_AHEAD_PER_PROCESSOR) {}

HashAhead::~HashAhead() {
    if (next_.valid()) next_.wait();
}

std::optional<std::string> HashAhead::take(std::size_t i) {
    if (i >= count_) return std::nullopt;
    if (i < windowStart_ || i >= windowStart_ + window_.size()) moveTo(i);
    std::optional<Taken>& taken = window_[i - windowStart_];
    if (!taken) return std::nullopt;
    if (ReadableFile::stampAt(taken->place) != taken->stamp) return std::nullopt;
    return std::move(taken->hash);
}

void HashAhead::moveTo(std::size_t first) {
    const bool hashedAlready = next_.valid() && windowStart_ + window_.size() == first;
    window_ = hashedAlready ? next_.get() : hashWindow(first);
    if (next_.valid()) next_.get();  // a window the run skipped past
    windowStart_ = first;
    const std::size_t after = first + window_.size();
    if (after < count_)
        next_ = std::async(std::launch::async, [this, after] { return hashWindow(after); });
}

std::optional<HashAhead::Taken> HashAhead::hashOf(const fs::path& place) {
    // A file that is not there (most of a fresh install) is its turn's to meet.
    std::optional<ReadableFile> file = ReadableFile::openIfPossible(place);
    if (!file) return std::nullopt;
    try {
        // Stamped before the reading: a change while it reads moves the stamp on.
        const FileStamp stamp = file->stamp();
        return Taken{place, hashOfContents(*file), stamp};
    } catch (const std::system_error&) {
        return std::nullopt;  // its turn meets the failure and reports it
    }
}

HashAhead::Window HashAhead::hashWindow(std::size_t first) const {
    const std::size_t length = std::min(count_ - first, windowLength_);
    Window window(length);
    runConcurrently(length, [&](std::size_t k) {
        if (const std::optional<fs::path> place = locate_(first + k)) window[k] = hashOf(*place);
    });
    return window;
}

}  // namespace gdo
