#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/readable_file.hpp"

namespace gdo {

// The SHA-1 hex digest of what is left to read of `file`, read a piece at a time so that the
// file is never held whole.
std::string hashOfContents(ReadableFile& file);

// The hashes of installed files, taken side by side on the cores up to a window of files ahead
// of the run, so that checking thousands of files is not one file after another. The run still
// checks each file at its turn, in its order; a hash taken ahead only saves it the reading.
class HashAhead {
public:
    // Files taken ahead per processor: enough that the cores stay busy on small files while the
    // run, which checks one in a few microseconds, passes half of them before the hashing
    // threads hear of it; few enough that a hash is not taken long before its file's turn.
    static constexpr std::size_t FILES_AHEAD_PER_PROCESSOR = 128;

    // `locate(i)` gives the place of the i-th of `count` files, or none for a file left to its
    // turn alone. It is called from other threads.
    using Locate = std::function<std::optional<std::filesystem::path>(std::size_t)>;
    HashAhead(std::size_t count, Locate locate);
    // Waits for the files being hashed.
    ~HashAhead();
    HashAhead(const HashAhead&) = delete;
    HashAhead& operator=(const HashAhead&) = delete;

    // The hash of the i-th file when it was taken ahead, none otherwise. With `lookAgain` (when
    // the file may have changed since), only while the file is still what was read: the same
    // file, size and times. `i` goes up from call to call.
    std::optional<std::string> take(std::size_t i, bool lookAgain);

private:
    struct Taken {
        std::filesystem::path place;
        std::string hash;
        FileStamp stamp;
    };
    // The result of the file whose index is `holds - 1`, once `holds` says so.
    struct Slot {
        std::atomic<std::size_t> holds{0};
        std::optional<Taken> taken;
        std::atomic_flag writing;  // held while a hashing thread puts its file here
    };
    static std::optional<Taken> hashOf(std::filesystem::path place);
    void work();
    // Puts file i's result into its slot, unless the run has passed the file.
    void put(std::size_t i, std::optional<Taken> taken);
    // Waits until the files before `end` may go into their slots: the turns of the files there
    // before them have passed. False when the run is ending.
    bool waitForRoom(std::size_t end);
    enum class Waking { one, all };
    // Wakes threads waiting on `waiting` for a change just made outside the mutex.
    void wake(std::condition_variable& waiting, Waking waking);

    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);
    std::size_t count_;
    Locate locate_;
    std::vector<Slot> slots_;                 // file i in slot i % size, one window's worth
    std::atomic<std::size_t> next_{0};        // the next file to hash
    std::atomic<std::size_t> turn_{0};        // the run's file: files before turn + size fit
    std::size_t roomShown_ = 0;               // the turn the hashing threads last heard of
    std::atomic<std::size_t> awaited_{NONE};  // the file the run waits for
    std::mutex mutex_;                        // for the waits below
    std::condition_variable roomMade_;
    std::condition_variable hashed_;
    std::atomic<bool> stopping_{false};  // set under the mutex, for the waits
    std::thread starter_;                // starts the others, then hashes too
    std::vector<std::thread> threads_;   // the starter's, made under the mutex
};

}  // namespace gdo
