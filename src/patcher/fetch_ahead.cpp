#include "patcher/fetch_ahead.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "codec/bsdiff/bsdiff.hpp"
#include "codec/bzip2/bzip2.hpp"
#include "codec/concurrent_jobs.hpp"
#include "patcher/file_memory.hpp"
#include "platform/thread_name.hpp"
#include "platform/thread_priority.hpp"

namespace gdo {

// What is held ahead fits beside the largest patch being applied at a turn.
static_assert(FetchAhead::MEMORY_BYTES + bsdiff::MAX_APPLY_MEMORY + (std::size_t{1} << 20) <
              MAX_FILE_MEMORY);

FetchAhead::FetchAhead(std::size_t count, Locate locate, DownloadOptions options,
                       const std::filesystem::path& installBase)
    : count_(count),
      locate_(std::move(locate)),
      options_(std::move(options)),
      copierCount_(std::clamp<std::size_t>(coreCount(), 1, MAX_COPIERS)),
      copiersBelow_(coreCount() > TRANSFERS_AHEAD + 1) {
    for (std::size_t i = 0; i < copierCount_; ++i)
        staging_.push_back(std::make_unique<StagingFolder>(installBase));
}

FetchAhead::~FetchAhead() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    queued_.notify_all();
    handedOver_.notify_all();
    madeRoom_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

const std::shared_ptr<const FetchAhead::Candidate>& FetchAhead::candidate(std::size_t i) {
    if (!located_[i]) {
        if (std::optional<Candidate> found = locate_(i))
            candidates_[i] = std::make_shared<const Candidate>(std::move(*found));
        located_[i] = true;
    }
    return candidates_[i];
}

void FetchAhead::fetchFrom(std::size_t first, const std::string& base) {
    const std::size_t end = std::min(count_, first + FILES_AHEAD);
    std::size_t queued = 0;
    // Made at the first fetch: a run that finds every file installed fetches none ahead.
    if (located_.empty()) {
        candidates_.resize(count_);
        located_.resize(count_, false);
    }
    // Each call moves the window by a file or so: only the files new to it need a look. Only the
    // turn looks, outside the lock, so that the transfers and copies never wait for it.
    const std::size_t from = base == seenBase_ ? std::max(first, seenEnd_) : first;
    seenBase_ = base;
    seenEnd_ = end;
    for (std::size_t i = from; i < end; ++i) candidate(i);
    {
        const std::lock_guard lock(mutex_);
        if (jobs_.empty()) jobs_.resize(count_);
        for (std::size_t i = from; i < end; ++i) {
            std::shared_ptr<Job>& job = jobs_[i];
            if (job && job->base == base) continue;
            if (job && !job->started) {
                job->base = base;
                continue;
            }
            const std::shared_ptr<const Candidate>& found = candidates_[i];
            if (!found) continue;
            // A transfer from another mirror still running goes on; its reply is dropped.
            if (job) {
                job->dropped = true;
                stopCounting(*job);
            }
            job = std::make_shared<Job>();
            job->index = i;
            job->candidate = found;
            job->base = base;
            queue_.push_back(job);
            ++queued;
        }
        if (queued > 0 && threads_.empty()) {
            for (std::size_t k = 0; k < TRANSFERS_AHEAD; ++k)
                threads_.emplace_back([this] { transfer(); });
            for (const std::unique_ptr<StagingFolder>& staging : staging_)
                threads_.emplace_back([this, &staging = *staging] { copy(staging); });
        }
    }
    // Each job wakes one thread: waking them all for every file costs more than its transfer.
    for (std::size_t i = 0; i < queued; ++i) queued_.notify_one();
}

std::optional<FetchedReply> FetchAhead::take(std::size_t i) {
    std::unique_lock lock(mutex_);
    if (i >= jobs_.size()) return std::nullopt;
    const std::shared_ptr<Job> job = std::exchange(jobs_[i], nullptr);
    if (!job) return std::nullopt;
    if (!job->started) {
        job->dropped = true;
        return std::nullopt;
    }
    job->awaited = true;
    ended_.wait(lock, [&] { return job->ended; });
    stopCounting(*job);
    return std::move(job->reply);
}

void FetchAhead::transfer() {
    platform::nameThisThread("gdo-fetch");
    for (;;) {
        std::shared_ptr<Job> job;
        std::string base;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            if (stopping_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            if (job->dropped) continue;
            job->started = true;
            base = job->base;
        }
        std::optional<FetchedReply> reply = fetch(*job->candidate, base);
        const std::size_t bytes = reply ? reply->heldBytes() : 0;
        bool wake = false;
        {
            std::unique_lock lock(mutex_);
            ++transfersWaiting_;
            madeRoom_.wait(lock, [&] {
                return stopping_ || toCopy_.empty() || toCopyBytes_ + bytes <= WAITING_BYTES;
            });
            --transfersWaiting_;
            if (stopping_) return;
            job->reply = std::move(reply);
            toCopyBytes_ += bytes;
            toCopy_.push_back(std::move(job));
            const std::size_t awake = copierCount_ - copiersAsleep_;
            wake = copiersAsleep_ > 0 && (awake == 0 || toCopy_.size() > awake * BACKLOG_FILES ||
                                          toCopyBytes_ > awake * BACKLOG_BYTES);
        }
        if (wake) handedOver_.notify_one();
    }
}

void FetchAhead::copy(StagingFolder& staging) {
    platform::nameThisThread("gdo-copy");
    if (copiersBelow_) platform::lowerThisThreadsPriority();
    FetchedReply::MadeFolders madeFolders;
    for (;;) {
        std::shared_ptr<Job> job;
        std::optional<FetchedReply> reply;
        bool wake = false;
        bool wide = false;
        {
            std::unique_lock lock(mutex_);
            // A copier sleeps only with nothing to copy, so that no reply waits for a wake-up
            // while every copier sleeps.
            if (!stopping_ && toCopy_.empty()) {
                ++copiersAsleep_;
                handedOver_.wait(lock, [&] { return stopping_ || !toCopy_.empty(); });
                --copiersAsleep_;
            }
            if (stopping_) return;
            job = std::move(toCopy_.front());
            toCopy_.pop_front();
            reply = std::exchange(job->reply, std::nullopt);
            toCopyBytes_ -= reply ? reply->heldBytes() : 0;
            wake = transfersWaiting_ > 0;
            wide = reply && reply->heldBytes() >= bzip2::SERIAL_STREAM_BYTES &&
                   wideCopies_ < WIDE_COPIES;
            if (wide) ++wideCopies_;
        }
        if (wake) madeRoom_.notify_all();
        if (reply)
            reply->makeCopy(std::filesystem::path(job->candidate->place), job->candidate->compHash,
                            job->candidate->hash, staging, madeFolders,
                            wide ? WIDE_DECODE_AHEAD_BYTES : 0);
        end(*job, std::move(reply), wide);
    }
}

void FetchAhead::end(Job& job, std::optional<FetchedReply> reply, bool wide) {
    bool awaited = false;
    {
        const std::lock_guard lock(mutex_);
        if (wide) --wideCopies_;
        if (reply && reply->heldBytes() > 0) keepForTurn(job, *reply);
        job.reply = std::move(reply);
        job.ended = true;
        awaited = job.awaited;
    }
    if (awaited) ended_.notify_one();  // only the turn waits
}

void FetchAhead::keepForTurn(Job& job, FetchedReply& reply) {
    const std::size_t bytes = reply.heldBytes();
    if (job.dropped) {
        reply.letGo();
        return;
    }
    std::size_t freeable = 0;  // kept for later files, as far as this one needs
    for (auto later = keptJobs_.rbegin(); later != keptJobs_.rend() && later->first > job.index &&
                                          keptBytes_ - freeable + bytes > KEPT_AHEAD_BYTES;
         ++later) {
        freeable += later->second->kept;
    }
    if (keptBytes_ - freeable + bytes > KEPT_AHEAD_BYTES) {
        reply.letGo();
        return;
    }
    while (keptBytes_ + bytes > KEPT_AHEAD_BYTES) {
        Job& later = *std::prev(keptJobs_.end())->second;
        later.reply->letGo();
        stopCounting(later);
    }
    job.kept = bytes;
    keptBytes_ += bytes;
    keptJobs_.emplace(job.index, &job);
}

void FetchAhead::stopCounting(Job& job) {
    if (job.kept == 0) return;
    keptBytes_ -= std::exchange(job.kept, 0);
    keptJobs_.erase(job.index);
}

std::optional<FetchedReply> FetchAhead::fetch(const Candidate& candidate,
                                              const std::string& base) const {
    std::error_code unknown;
    if (std::filesystem::exists(candidate.place, unknown) || unknown) return std::nullopt;
    net::GetOptions options = freshTransferOptions(options_);
    options.cancelled = &stopping_;
    return FetchedReply::fetch(base + candidate.dl, options_.trust, options, MAX_HELD_FILE_BYTES);
}

}  // namespace gdo
