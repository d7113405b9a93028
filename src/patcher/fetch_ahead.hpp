#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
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
    // Transfers ahead at a time, each on a thread of its own that only transfers. The turn's own
    // connection is idle while it takes the copies made ahead, so these alone keep the mirror
    // busy.
    static constexpr std::size_t TRANSFERS_AHEAD = 8;
    // The replies are decoded into their copies by copying threads, as many as the processors
    // up to MAX_COPIERS, so that a transfer never waits for a copy to end. Where the processors
    // outnumber the transfers and the turn, the copiers run below them in priority: each of those
    // has a processor when it needs one, and the copies take the time left. With fewer, the
    // copies set the run's pace, and putting them below would only hold up the turn.
    static constexpr std::size_t MAX_COPIERS = 12;
    // A copier asleep is woken only when the replies waiting outnumber the copiers awake by
    // BACKLOG_FILES each, or outweigh them by BACKLOG_BYTES each, or when none is awake: a
    // wake-up for every small file costs more than its copy.
    static constexpr std::size_t BACKLOG_FILES = 4;
    static constexpr std::size_t BACKLOG_BYTES = std::size_t{256} << 10;
    // A long stream's copy decodes its blocks side by side, WIDE_COPIES at a time, each with
    // WIDE_DECODE_AHEAD_BYTES for the blocks ahead of the one it writes; the other copiers
    // decode theirs a block at a time. A few images of megabytes among thousands of small files
    // then come at the pace of the cores, not of one copier, and the copiers together hold no
    // more than if each had a small share.
    static constexpr std::size_t WIDE_COPIES = 2;
    static constexpr std::size_t WIDE_DECODE_AHEAD_BYTES = std::size_t{16} << 20;
    // Far enough that a file slow to decode at the head of the window (a sound or an image of
    // a few megabytes, among thousands of small files) does not leave the other threads idle,
    // and that the transfers go on past a stretch of large files while the copiers work through
    // it. A copy made ahead is a missing file's content, which the install takes on the disk
    // anyway.
    static constexpr std::size_t FILES_AHEAD = 2048;
    // A reply declaring more than this is left to its turn. The replies waiting for a copier
    // come to at most WAITING_BYTES, but for one alone; a transfer that would pass it waits,
    // holding its reply. A reply is held while its copy is made; one whose copy could not be
    // made is kept for its turn only up to FetchedReply::MAX_KEPT_BYTES, and while all the
    // replies kept come to at most KEPT_AHEAD_BYTES (its turn makes the transfer again
    // otherwise). Each copier also holds FetchedReply's COPY_DECODING_BYTES, and a wide copy its
    // blocks ahead. What is held ahead thus stays under MEMORY_BYTES.
    static constexpr std::size_t MAX_HELD_FILE_BYTES = std::size_t{4} << 20;
    static constexpr std::size_t WAITING_BYTES = std::size_t{32} << 20;
    static constexpr std::size_t KEPT_AHEAD_BYTES = std::size_t{12} << 20;
    static constexpr std::size_t MEMORY_BYTES =
        TRANSFERS_AHEAD * MAX_HELD_FILE_BYTES + WAITING_BYTES + MAX_HELD_FILE_BYTES +
        MAX_COPIERS * (MAX_HELD_FILE_BYTES + FetchedReply::COPY_DECODING_BYTES) +
        WIDE_COPIES * WIDE_DECODE_AHEAD_BYTES + KEPT_AHEAD_BYTES;

    struct Candidate {
        // The installed copy, fetched ahead only while missing. Kept as text: the turn makes one
        // for each file, and a path's parts are each allocated, and freed, on their own.
        std::string place;
        std::string dl;        // its compressed form, relative to a mirror
        std::string compHash;  // the published hashes, which a copy made ahead must have
        std::string hash;
    };
    // `locate(i)` gives the i-th of `count` files, or none for a file left to its turn alone.
    using Locate = std::function<std::optional<Candidate>(std::size_t)>;
    // Each copier makes its copies in a staging folder of its own in `installBase` (none: beside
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
        std::shared_ptr<const Candidate> candidate;  // shared with candidates_
        std::string base;
        bool started = false;
        bool dropped = false;
        bool ended = false;
        bool awaited = false;               // the turn waits for it
        std::optional<FetchedReply> reply;  // none when the installed copy was there after all
        std::size_t kept = 0;               // the reply's body kept, counted in keptBytes_
        std::size_t index = 0;              // its file's
    };
    // Fetches the queued files in turn, handing each reply to the copiers.
    void transfer();
    // Makes the copies of the replies handed over, in `staging`, and ends their jobs.
    void copy(StagingFolder& staging);
    // Ends the job with its reply (its copy a wide one or not), and wakes the turn if it waits
    // for it.
    void end(Job& job, std::optional<FetchedReply> reply, bool wide);
    std::optional<FetchedReply> fetch(const Candidate& candidate, const std::string& base) const;
    // Keeps the reply of `job`, whose copy could not be made, for its turn when it fits beside
    // those kept for files nearer their turns, letting go of those kept for later files as far
    // as it needs: the nearer a file is to its turn, the likelier the run gets to it. Lets it go
    // otherwise.
    void keepForTurn(Job& job, FetchedReply& reply);
    // The job's kept reply, if any, no longer counted.
    void stopCounting(Job& job);
    // The i-th file's candidate, looked for once; null for a file left to its turn.
    const std::shared_ptr<const Candidate>& candidate(std::size_t i);

    std::size_t count_;
    Locate locate_;
    DownloadOptions options_;
    std::vector<std::shared_ptr<const Candidate>> candidates_;  // looked at by the turn alone
    std::vector<bool> located_;
    // Outlives the replies, so that each folder is empty when it goes.
    std::vector<std::unique_ptr<StagingFolder>> staging_;
    std::vector<std::shared_ptr<Job>> jobs_;  // by index, while not taken
    std::mutex mutex_;
    std::condition_variable queued_;  // for the transfers
    std::condition_variable ended_;   // for the turn waiting on a transfer
    std::deque<std::shared_ptr<Job>> queue_;
    std::condition_variable handedOver_;       // for the copiers
    std::condition_variable madeRoom_;         // for the transfers waiting to hand a reply over
    std::deque<std::shared_ptr<Job>> toCopy_;  // jobs whose replies wait for a copier
    std::size_t toCopyBytes_ = 0;              // their bodies
    std::size_t transfersWaiting_ = 0;
    std::size_t copiersAsleep_ = 0;
    std::size_t wideCopies_ = 0;
    std::size_t keptBytes_ = 0;             // the bodies kept by the jobs in jobs_
    std::map<std::size_t, Job*> keptJobs_;  // those jobs, by index
    // The files before `seenEnd_` were looked at for the mirror `seenBase_` already.
    std::string seenBase_;
    std::size_t seenEnd_ = 0;
    std::atomic<bool> stopping_{false};
    std::size_t copierCount_;
    bool copiersBelow_;  // in priority
    std::vector<std::thread> threads_;
};

}  // namespace gdo
