#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include "patcher/fetched_reply.hpp"
#include "patcher/managed_file.hpp"
#include "platform/staging_folder.hpp"

namespace gdo {

// Fresh files fetched from a mirror a window of files ahead of the run, a few transfers at a
// time, so that the network stays busy while the run decodes, checks and writes the file of its
// turn. Only files whose installed copy is missing are fetched ahead: their turn makes exactly
// this request of the first mirror. The run still takes each file at its turn, in its order,
// and uses a reply fetched ahead only when it comes from the mirror that is first at the turn.
class FetchAhead {
public:
    // Transfers ahead at a time (with the turn's own, eight), and files fetched ahead of the turn.
    // The threads that run them are as many as the processors, if more, up to MAX_THREADS: a
    // thread decoding the file it fetched leaves its transfer slot to another.
    static constexpr std::size_t TRANSFERS_AHEAD = 7;
    static constexpr std::size_t MAX_THREADS = 12;
    // Far enough that a file slow to decode at the head of the window (a sound or an image of
    // a few megabytes, among thousands of small files) does not leave the other threads idle.
    // A copy made ahead is a missing file's content, which the install takes on the disk anyway.
    static constexpr std::size_t FILES_AHEAD = 1024;
    // A reply declaring more than this is left to its turn. A reply is held while its copy is
    // made; one whose copy could not be made is kept for its turn only up to
    // FetchedReply::MAX_KEPT_BYTES, and while all the replies kept come to at most
    // KEPT_AHEAD_BYTES (its turn makes the transfer again otherwise). Each thread making a copy
    // also holds FetchedReply's COPY_DECODING_BYTES. What is held ahead thus stays under
    // MEMORY_BYTES.
    static constexpr std::size_t MAX_HELD_FILE_BYTES = std::size_t{4} << 20;
    static constexpr std::size_t KEPT_AHEAD_BYTES = std::size_t{16} << 20;
    static constexpr std::size_t MEMORY_BYTES =
        MAX_THREADS * (MAX_HELD_FILE_BYTES + FetchedReply::COPY_DECODING_BYTES) + KEPT_AHEAD_BYTES;

    struct Candidate {
        std::filesystem::path place;  // the installed copy, fetched ahead only while missing
        std::string dl;               // its compressed form, relative to a mirror
        std::string compHash;         // the published hashes, which a copy made ahead must have
        std::string hash;
    };
    // `locate(i)` gives the i-th of `count` files, or none for a file left to its turn alone.
    using Locate = std::function<std::optional<Candidate>(std::size_t)>;
    // Each thread makes its copies in a staging folder of its own in `installBase` (none: beside
    // their targets).
    FetchAhead(std::size_t count, Locate locate, DownloadOptions options,
               const std::filesystem::path& installBase);
    // Abandons the transfers still running and waits for their threads.
    ~FetchAhead();
    FetchAhead(const FetchAhead&) = delete;
    FetchAhead& operator=(const FetchAhead&) = delete;

    // Fetches the files from `first` on, up to FILES_AHEAD of them, from the mirror `base` (a
    // base ending in "/"); a file fetched from another mirror before is fetched again.
    void fetchFrom(std::size_t first, const std::string& base);
    // The reply of the i-th file, once its transfer ends; none when it was not fetched ahead
    // (a transfer not yet begun is dropped).
    std::optional<FetchedReply> take(std::size_t i);

private:
    struct Job {
        Candidate candidate;
        std::string base;
        bool started = false;
        bool dropped = false;
        bool ended = false;
        bool awaited = false;               // the turn waits for it
        std::optional<FetchedReply> reply;  // none when the installed copy was there after all
        std::size_t kept = 0;               // the reply's body kept, counted in keptBytes_
    };
    void work(StagingFolder& staging);
    std::optional<FetchedReply> fetch(const Candidate& candidate, const std::string& base) const;
    const std::optional<Candidate>& candidate(std::size_t i);

    std::size_t count_;
    Locate locate_;
    DownloadOptions options_;
    std::vector<std::optional<Candidate>> candidates_;
    std::vector<bool> located_;
    // Outlives the replies, so that each folder is empty when it goes.
    std::vector<std::unique_ptr<StagingFolder>> staging_;
    std::vector<std::shared_ptr<Job>> jobs_;  // by index, while not taken
    std::mutex mutex_;
    std::condition_variable queued_;  // for the threads
    std::condition_variable ended_;   // for the turn waiting on a transfer
    std::deque<std::shared_ptr<Job>> queue_;
    std::size_t keptBytes_ = 0;  // the bodies kept by the jobs in jobs_
    // The files before `seenEnd_` were looked at for the mirror `seenBase_` already.
    std::string seenBase_;
    std::size_t seenEnd_ = 0;
    std::atomic<bool> stopping_{false};
    std::counting_semaphore<TRANSFERS_AHEAD> transferSlots_{TRANSFERS_AHEAD};
    std::size_t threadCount_;
    std::vector<std::thread> threads_;
};

}  // namespace gdo
