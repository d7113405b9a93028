#include "codec/concurrent_jobs.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.hpp"

namespace gdo {

std::size_t coreCount() {
    return platform::usableProcessorCount();
}

void runConcurrently(std::size_t count, const std::function<void(std::size_t)>& job,
                     std::size_t maxThreads) {
    const std::size_t threadCount =
        std::min({count, coreCount(), maxThreads == 0 ? count : maxThreads});
    if (threadCount <= 1) {
        for (std::size_t i = 0; i < count; ++i) job(i);
        return;
    }
    std::atomic<std::size_t> next{0};
    std::exception_ptr firstFailure;
    std::mutex failureMutex;
    auto work = [&] {
        for (std::size_t i = next++; i < count; i = next++) {
            try {
                job(i);
            } catch (...) {
                const std::lock_guard lock(failureMutex);
                if (!firstFailure) firstFailure = std::current_exception();
            }
        }
    };
    std::vector<std::jthread> threads;
    threads.reserve(threadCount - 1);
    for (std::size_t t = 1; t < threadCount; ++t) threads.emplace_back(work);
    work();
    threads.clear();
    if (firstFailure) std::rethrow_exception(firstFailure);
}

}  // namespace gdo
