#pragma once

#include <cstddef>
#include <functional>

namespace gdo {

// Runs job(0) .. job(count - 1) on up to one thread per core (and at most `maxThreads` when it
// is not 0) and returns when all are done. The first exception that a job throws is rethrown
// here once the others have finished.
void runConcurrently(std::size_t count, const std::function<void(std::size_t)>& job,
                     std::size_t maxThreads = 0);

// The number of threads runConcurrently uses at most: the processors this process may use.
std::size_t coreCount();

}  // namespace gdo
