#include "patcher/hash_ahead.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <system_error>

#include "codec/concurrent_jobs.hpp"
#include "codec/sha1.hpp"
#include "platform/thread_name.hpp"

namespace gdo {
namespace {

namespace fs = std::filesystem;

// Small enough to stay in the cache.
constexpr std::size_t HASHED_PIECE_BYTES = std::size_t{256} << 10;
constexpr std::size_t FILES_PER_CLAIM = 8;

// The digest of the next `length` bytes of `file`, or of fewer where it ends before them.
std::string hashOfNext(ReadableFile& file, std::uint64_t length) {
    sha1::Hasher hasher;
    // One buffer per thread, as thousands of small files are hashed one after another.
    static thread_local const auto piece =
        std::make_unique_for_overwrite<std::uint8_t[]>(HASHED_PIECE_BYTES);
    for (std::uint64_t left = length; left > 0;) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, HASHED_PIECE_BYTES));
        const std::size_t got = file.read({piece.get(), wanted});
        hasher.update(ByteView(piece.get(), got));
        if (got < wanted) break;  // the file ended
        left -= got;
    }
    return hasher.hexDigest();
}

}  // namespace

std::string hashOfContents(ReadableFile& file) {
    return hashOfNext(file, std::numeric_limits<std::uint64_t>::max());
}

HashAhead::HashAhead(std::size_t count, Locate locate)
    : count_(count),
      locate_(std::move(locate)),
      slots_(std::min(count, coreCount() * FILES_AHEAD_PER_PROCESSOR)) {
    if (count == 0) return;
    // One thread starts the others, each of which takes a while to make, so that the run's
    // first turns need not wait for them.
    starter_ = std::thread([this] {
        const std::size_t threadCount = std::min(count_, coreCount());
        for (std::size_t t = 1; t < threadCount; ++t) {
            const std::lock_guard lock(mutex_);
            if (stopping_) break;
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                break;  // fewer threads hash, as many as the system would start
            }
        }
        work();
    });
}

HashAhead::~HashAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    roomMade_.notify_all();
    if (starter_.joinable()) starter_.join();
    for (std::thread& thread : threads_) thread.join();
}

std::optional<std::string> HashAhead::take(std::size_t i, bool lookAgain) {
    if (i >= count_) return std::nullopt;
    Slot& slot = slots_[i % slots_.size()];
    turn_.store(i);
    const bool ready = slot.holds.load() == i + 1;
    // The hashing threads hear of the run's progress half a window at a time, and at once
    // when the run must wait, so that they are not woken at every turn. Waking a thread costs
    // its waker dearly on some machines: the run wakes one, which wakes the others, unless it
    // must wait for its file.
    if (!ready || i >= roomShown_ + std::max<std::size_t>(1, slots_.size() / 2)) {
        roomShown_ = i;
        wake(roomMade_, ready ? Waking::one : Waking::all);
    }
    if (!ready) {
        std::unique_lock lock(mutex_);
        awaited_.store(i);
        hashed_.wait(lock, [&] { return slot.holds.load() == i + 1; });
        awaited_.store(NONE);
    }
    // The slot is the run's until its next turn lets a hashing thread take it up again; that
    // thread then frees what is left in it, which the run need not wait for.
    std::optional<Taken>& taken = slot.taken;
    if (!taken) return std::nullopt;
    if (lookAgain && ReadableFile::stampAt(taken->place) != taken->stamp) return std::nullopt;
    return std::move(taken->hash);
}

void HashAhead::wake(std::condition_variable& waiting, Waking waking) {
    // Through the mutex first: a waiter that saw the old state before the change is asleep by
    // the time it is woken, so the wake is not lost.
    { const std::lock_guard lock(mutex_); }
    if (waking == Waking::one) {
        waiting.notify_one();
    } else {
        waiting.notify_all();
    }
}

bool HashAhead::waitForRoom(std::size_t end) {
    if (stopping_.load()) return false;  // a run ended early leaves the rest unread
    if (end <= turn_.load() + slots_.size()) return true;
    std::unique_lock lock(mutex_);
    roomMade_.wait(lock, [&] { return stopping_.load() || end <= turn_.load() + slots_.size(); });
    // Passed on to the threads still waiting, for the room that woke this one.
    roomMade_.notify_all();
    return !stopping_.load();
}

void HashAhead::work() {
    platform::nameThisThread("gdo-hash");
    for (;;) {
        // A few files at a claim, so that the threads seldom meet.
        const std::size_t first = next_.fetch_add(FILES_PER_CLAIM);
        if (first >= count_) return;
        const std::size_t end = std::min(count_, first + FILES_PER_CLAIM);
        if (!waitForRoom(end)) return;
        for (std::size_t i = first; i < end; ++i) {
            std::optional<Taken> taken;
            try {
                if (std::optional<fs::path> place = locate_(i)) taken = hashOf(std::move(*place));
            } catch (const std::exception&) {
                // its turn meets the failure again and reports it
            }
            put(i, std::move(taken));
            if (awaited_.load() == i) wake(hashed_, Waking::all);
        }
    }
}

void HashAhead::put(std::size_t i, std::optional<Taken> taken) {
    Slot& slot = slots_[i % slots_.size()];
    while (slot.writing.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
    // A file the run has passed without taking it is dropped: a file a window later may hold
    // its slot by now. Should the run pass it while it is being put, the thread putting that
    // later file waits here for this one.
    if (i >= turn_.load()) {
        slot.taken = std::move(taken);  // what the run left there is freed here
        slot.holds.store(i + 1);
    }
    slot.writing.clear(std::memory_order_release);
}

std::optional<HashAhead::Taken> HashAhead::hashOf(fs::path place) {
    // A file that is not there (most of a fresh install) is its turn's to meet.
    std::optional<ReadableFile> file = ReadableFile::openIfPossible(place);
    if (!file) return std::nullopt;
    try {
        // Stamped before the reading, which goes as far as the stamp's size: a change while it
        // reads, or one that makes the file longer, moves the stamp on.
        const FileStamp stamp = file->stampWhenOpened();
        std::string hash = hashOfNext(*file, stamp.size);
        return Taken{std::move(place), std::move(hash), stamp};
    } catch (const std::system_error&) {
        return std::nullopt;  // its turn meets the failure and reports it
    }
}

}  // namespace gdo
