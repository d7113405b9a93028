#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "platform/unnamed_file_share.hpp"

namespace gdo {

UnnamedFileShare& UnnamedFileShare::ofProcess() {
    static UnnamedFileShare share;
    return share;
}

UnnamedFileShare::UnnamedFileShare() {
    rlimit limit{};
    if (::access("/proc/self/fd", X_OK) != 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t soft = limit.rlim_cur == RLIM_INFINITY ? MAX_HELD * 4 : limit.rlim_cur;
    capacity_ = std::min<std::size_t>(soft / 4, MAX_HELD);
    // The kernel grows a process's table of descriptors by doubling it, and each growth in a
    // process of several threads waits for all of them to pass a quiescent point: grown once to
    // room for the whole share, it never has to grow while the files come and go.
    if (capacity_ == 0) return;
    const int highest = static_cast<int>(std::min<rlim_t>(soft - 1, capacity_ * 2));
    const int any = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (any < 0) return;
    const int placeholder = ::fcntl(any, F_DUPFD_CLOEXEC, highest);
    if (placeholder >= 0) ::close(placeholder);
    ::close(any);
}

bool UnnamedFileShare::take() noexcept {
    if (refused_.load(std::memory_order_relaxed)) return false;
    if (held_.fetch_add(1, std::memory_order_relaxed) < capacity_) return true;
    held_.fetch_sub(1, std::memory_order_relaxed);
    return false;
}

void UnnamedFileShare::giveBack() noexcept {
    held_.fetch_sub(1, std::memory_order_relaxed);
}

void UnnamedFileShare::refuse() noexcept {
    refused_.store(true, std::memory_order_relaxed);
}

}  // namespace gdo
