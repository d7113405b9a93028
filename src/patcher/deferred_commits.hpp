#pragma once

#include <cstddef>
#include <deque>
#include <exception>
#include <future>
#include <vector>

#include "platform/atomic_file.hpp"

namespace gdo {

// Fresh files written in full, checked and closed, waiting to be put in place together (two syncs
// of the file system for a batch rather than two per file). A full batch is put in place on a
// thread of its own while the run goes on, beside the batches before it still being put in
// place: one waits for its data to reach the disk while another renames. Until then each target
// keeps its old content (or stays missing); the temporary copies of a killed run are removed by
// the next run.
class DeferredCommits {
public:
    // Files in a batch, so that the dirty data of a batch stays small.
    static constexpr std::size_t MAX_WAITING_FILES = 1024;
    // Batches put in place at once; the run waits for the oldest beyond them.
    static constexpr std::size_t MAX_PLACING_BATCHES = 4;

    // Waits for a batch still being put in place.
    ~DeferredCommits();

    // Takes a file; a full batch then starts to be put in place.
    void add(AtomicFileWriter writer);

    // The first failure of a batch put in place meanwhile, once there is one.
    std::exception_ptr failure();

    // Puts every waiting file in place, after the batches being put in place. Returns how many
    // files could not be since the last call (each keeping its old content) and, through
    // `firstFailure`, the first failure.
    std::size_t commit(std::exception_ptr& firstFailure);

private:
    // Waits for the oldest batch being put in place and notes its failures.
    void collectOldest();
    void note(const std::vector<std::exception_ptr>& failures);

    std::vector<AtomicFileWriter> waiting_;
    std::deque<std::future<std::vector<std::exception_ptr>>> placing_;  // oldest first
    std::size_t failed_ = 0;
    std::exception_ptr firstFailure_;
};

}  // namespace gdo
