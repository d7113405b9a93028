#include "patcher/deferred_commits.hpp"

#include <chrono>
#include <utility>

namespace gdo {

DeferredCommits::~DeferredCommits() {
    if (placing_.valid()) placing_.wait();
}

void DeferredCommits::add(AtomicFileWriter writer) {
    writer.finishWriting();
    waiting_.push_back(std::move(writer));
    if (waiting_.size() < MAX_WAITING_FILES) return;
    collectPlaced();
    placing_ = std::async(std::launch::async, [batch = std::exchange(waiting_, {})]() mutable {
        return AtomicFileWriter::commitTogether(batch);
    });
}

std::exception_ptr DeferredCommits::failure() {
    if (placing_.valid() && placing_.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        collectPlaced();
    return firstFailure_;
}

std::size_t DeferredCommits::commit(std::exception_ptr& firstFailure) {
    collectPlaced();
    std::vector<AtomicFileWriter> writers = std::exchange(waiting_, {});
    note(AtomicFileWriter::commitTogether(writers));
    if (!firstFailure) firstFailure = firstFailure_;
    return std::exchange(failed_, 0);
}

void DeferredCommits::collectPlaced() {
    if (placing_.valid()) note(placing_.get());
}

void DeferredCommits::note(const std::vector<std::exception_ptr>& failures) {
    for (const std::exception_ptr& failure : failures) {
        if (!failure) continue;
        if (!firstFailure_) firstFailure_ = failure;
        ++failed_;
    }
}

}  // namespace gdo
