#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/thread_priority.hpp"

namespace gdo::platform {
namespace {

constexpr int LOWER_BY = 10;  // nice levels: about a tenth of the share of a thread at the default
constexpr int LOWEST = 19;

}  // namespace

// Linux keeps a nice value for each thread, which setpriority reaches through the thread's id.
void lowerThisThreadsPriority() {
    const auto thread = static_cast<id_t>(::gettid());
    errno = 0;
    const int now = ::getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return;
    ::setpriority(PRIO_PROCESS, thread, std::min(now + LOWER_BY, LOWEST));
}

}  // namespace gdo::platform
