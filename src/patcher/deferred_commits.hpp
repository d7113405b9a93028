#pragma once

#include <cstddef>
#include <exception>
#include <vector>

#include "platform/atomic_file.hpp"

namespace gdo {

// Fresh files written in full, checked and closed, waiting to be put in place together (two syncs
// of the file system for the lot rather than two per file). Until then each target keeps its old
// content (or stays missing); the temporary copies of a killed run are removed by the next run.
class DeferredCommits {
public:
    // Files waiting at most, so that the dirty data of a batch stays small.
    static constexpr std::size_t MAX_WAITING_FILES = 1024;

    void add(AtomicFileWriter writer);
    bool full() const { return waiting_.size() >= MAX_WAITING_FILES; }

    // Puts every waiting file in place. Returns how many could not be (each keeping its old
    // content) and, through `firstFailure`, the first failure.
    std::size_t commit(std::exception_ptr& firstFailure);

private:
    std::vector<AtomicFileWriter> waiting_;
};

}  // namespace gdo
