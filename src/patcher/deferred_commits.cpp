#include "patcher/deferred_commits.hpp"

#include <chrono>
#include <utility>

namespace gdo {

DeferredCommits::~DeferredCommits() {
    for (auto& batch : placing_) batch.wait();
}

void DeferredCommits::add(AtomicFileWriter writer) {
    writer.finishWriting();
    waiting_.push_back(std::move(writer));
    if (waiting_.size() < MAX_WAITING_FILES) return;
    while (placing_.size() >= MAX_PLACING_BATCHES) collectOldest();
    placing_.push_back(
        std::async(std::launch::async, [batch = std::exchange(waiting_, {})]() mutable {
            // The batch goes on this thread, not on the run's when it collects the outcome.
            std::vector<AtomicFileWriter> writers = std::move(batch);
            return AtomicFileWriter::commitTogether(writers);
        }));
}

std::exception_ptr DeferredCommits::failure() {
    while (!placing_.empty() &&
           placing_.front().wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        collectOldest();
    }
    return firstFailure_;
}

std::size_t DeferredCommits::commit(std::exception_ptr& firstFailure) {
    while (!placing_.empty()) collectOldest();
    std::vector<AtomicFileWriter> writers = std::exchange(waiting_, {});
    note(AtomicFileWriter::commitTogether(writers));
    if (!firstFailure) firstFailure = firstFailure_;
    return std::exchange(failed_, 0);
}

void DeferredCommits::collectOldest() {
    note(placing_.front().get());
    placing_.pop_front();
}

void DeferredCommits::note(const std::vector<std::exception_ptr>& failures) {
    for (const std::exception_ptr& failure : failures) {
        if (!failure) continue;
        if (!firstFailure_) firstFailure_ = failure;
        ++failed_;
    }
}

}  // namespace gdo
