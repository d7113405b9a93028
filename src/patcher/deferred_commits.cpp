#include "patcher/deferred_commits.hpp"

#include <utility>

namespace gdo {

void DeferredCommits::add(AtomicFileWriter writer) {
    writer.finishWriting();
    waiting_.push_back(std::move(writer));
}

std::size_t DeferredCommits::commit(std::exception_ptr& firstFailure) {
    std::vector<AtomicFileWriter> writers = std::exchange(waiting_, {});
    std::size_t failed = 0;
    for (const std::exception_ptr& failure : AtomicFileWriter::commitTogether(writers)) {
        if (!failure) continue;
        if (!firstFailure) firstFailure = failure;
        ++failed;
    }
    return failed;
}

}  // namespace gdo
